// The channel store's stream (byte for byte, round trips, and streams that
// are not to be trusted), the Photoshop channel export (byte for byte and as
// Debian's psd-tools decodes it), the row compression of the Photoshop
// document, and the loading of channels from a layered file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "ChannelTestSupport.h"
#include "channels/ILayerChannelSource.h"
#include "channels/ProgressRate.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "toolbox/OSUtils.h"

namespace {

using chantest::Bytes;
using chantest::Pattern;
using chantest::TestStore;

// Copies from the start of the handle for GetLength() bytes, wherever the marker stands, so a
// caller gets the whole stream even after an export that stopped in its middle.
Bytes StreamBytes(const LHandleStream& s) {
  const Handle h = s.GetSysHandle();
  return Bytes(reinterpret_cast<const UInt8*>(*h), reinterpret_cast<const UInt8*>(*h) + s.GetLength());
}

// Appends the high byte first by shifting, so the expected bytes do not depend on the byte order
// of the machine running the test: 0x43433033 becomes 43 43 30 33.
void Put32(Bytes& b, UInt32 v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(UInt8(v >> shift));
}
void Put16(Bytes& b, UInt16 v) {
  b.push_back(UInt8(v >> 8));
  b.push_back(UInt8(v));
}

// A channel record as the store writes it (big-endian).
Bytes Record(UInt32 tag, SInt32 length, SInt32 width, SInt32 height, SInt32 depth, SInt32 offset, UInt16 flags,
             SInt32 curveLength) {
  // The fixed part is 30 bytes: the tag, five 32-bit values, 16 bits of flags and the curve's
  // length. The channel's key is not part of it; callers put the key in front. Nothing is checked
  // here, so a test can build a record whose numbers contradict each other.
  Bytes b;
  Put32(b, tag);
  for (SInt32 v : {length, width, height, depth, offset}) Put32(b, UInt32(v));
  Put16(b, flags);
  Put32(b, UInt32(curveLength));
  // The curve's bytes follow in the number announced, even for a bad length such as 100. The
  // stream then stays whole, and a refusal must come from the length itself and not from running
  // out of data.
  if (curveLength > 0) b.insert(b.end(), size_t(curveLength), 0x11);
  return b;
}

Bytes StoreHeader(SInt32 count) {
  // Ten bytes: the store's tag, two single-byte flags and the number of channels. The count is
  // written as given, so -1 or 0x7FFFFFFF can be announced whatever follows.
  Bytes b = {'S', 'C', '0', '1', 1, 0};
  Put32(b, UInt32(count));
  return b;
}

class StoreStreamTest : public chantest::StoreFixture {
protected:
  // Reads `bytes` as a store stream into the fixture's store.
  void ReadStore(const Bytes& bytes) {
    LHandleStream in(LStream::kBigEndian);
    in.WriteData(bytes.data(), SInt32(bytes.size()));
    // Writing leaves the marker behind the last byte; without going back to 0 the store would
    // start reading at the end.
    in.SetMarker(0, LStream::kFromStart);
    store->read(in);
  }
};

// Pins the layout itself: 10 bytes of header, 4 of key and a 30-byte record, 44 in all. A round
// trip alone would not notice a change made to the writer and the reader together.
TEST_F(StoreStreamTest, AStoreOfOneEmptyChannelIsWrittenByteForByte) {
  tbtest::SetGestaltAnswer(gestaltVMAttr, 0);  // known, and no virtual memory
  // The answer has to be in place before this line, because the constructor is what asks for it.
  // The fixture's own store was made earlier and is replaced.
  store = std::make_unique<TestStore>();
  store->Initialize();
  const SInt32 key = store->NewChannel(0, 0, 8, 0, 0, 5, true, false);
  LHandleStream out(LStream::kBigEndian);
  store->write(out);
  Bytes expected = {'S', 'C', '0', '1', 1, 1};  // known; the constructor asked for it
  Put32(expected, 1);
  Put32(expected, UInt32(key));
  // The channel has no bytes, yet its record still carries an area offset, 1024, and that offset
  // has to come back from the stream.
  const Bytes record = Record(0x43433033, 0, 0, 0, 8, 1024, 5, 0);
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(expected, StreamBytes(out));

  // It reads back to the same channel.
  ReadStore(StreamBytes(out));
  ASSERT_EQ(1, store->ChannelCount());
  const SChannelCacheInfo* c = store->FindChannel(key);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(0, c->Length());
  EXPECT_EQ(1024, c->GetOffset());
  EXPECT_EQ(5u, c->Flags());
  EXPECT_EQ(8, c->Depth());
}

// Covers three depths and an empty channel, each once in memory and once already on disk. The rows
// of 33 one-bit pixels take (33 + 7) / 8 = 5 bytes, so that channel has 35 bytes and padding bits
// at each row's end.
TEST_F(StoreStreamTest, ChannelsSurviveTheStreamWithTheirBytesInTheCacheFile) {
  unsigned char curve[256];
  // Far from an identity curve, so a read that goes through it cannot be mistaken for a raw one: a
  // stored 200 reads as 66.
  for (int i = 0; i < 256; ++i) curve[i] = UInt8(i / 3);
  struct Made {
    SInt32 key;
    Bytes bytes;
  };
  std::vector<Made> made;
  const SInt32 dims[][3] = {{33, 7, 1}, {20, 9, 8}, {6, 5, 16}, {0, 0, 8}};
  UInt32 seed = 1;
  for (bool resident : {true, false}) {
    for (const auto& d : dims) {
      // The flags differ between the two rounds (1, then 0), which lets the last check of the test
      // see that they travel with the channel.
      const SInt32 key = store->NewChannel(d[0], d[1], d[2], 0, 0, resident ? 1 : 0, true, false);
      const SInt32 length = store->GetChannelSize(key);
      const Bytes bytes = Pattern(size_t(length), seed++);
      store->WriteToChannel(key, 0, length, bytes.data());
      // After this the bytes are in the cache file and not in memory, so write() meets both kinds
      // of channel.
      if (!resident) store->VirtualiseChannel(key);
      made.push_back({key, bytes});
    }
  }
  store->AttachCurveToChannel(made[1].key, &curve);
  // Taken before the stream is written and compared after it is read: reading has to claim the
  // same areas again, or a later channel could be given space that is in use.
  const auto areas = store->ScratchAreas();

  LHandleStream out(LStream::kBigEndian);
  store->write(out);
  // Writing flushed every dirty channel to its area.
  for (const Made& m : made) {
    const SChannelCacheInfo* c = store->FindChannel(m.key);
    EXPECT_FALSE(c->IsDirty());
    EXPECT_EQ(m.bytes, FileBytes(c->GetOffset(), c->Length()));
  }
  out.SetMarker(0, LStream::kFromStart);
  // The same store reads its own stream, so its present channels must go first; otherwise their
  // keys and areas would collide with the ones coming in.
  store->read(out);
  ASSERT_EQ(SInt32(made.size()), store->ChannelCount());
  EXPECT_EQ(areas, store->ScratchAreas());
  for (const Made& m : made) {
    const SChannelCacheInfo* c = store->FindChannel(m.key);
    ASSERT_NE(nullptr, c);
    // The stream holds records and curves but no channel bytes. A channel that was just read
    // therefore has its content in the cache file alone, and that file must outlive the stream.
    EXPECT_FALSE(c->IsResident());
    Bytes raw(size_t(c->Length()));
    // This read does not apply the curve, so the comparison also holds for made[1]. ChannelBytes,
    // used below, does apply it.
    c->ReadChannelBytes(0, c->Length(), raw.data());
    EXPECT_EQ(m.bytes, raw);
  }
  // Reads of the 8-bit channel with the curve go through it.
  Bytes curved = made[1].bytes;
  for (auto& v : curved) v = curve[v];
  EXPECT_EQ(curved, ChannelBytes(made[1].key));
  ASSERT_NE(nullptr, store->FindChannel(made[1].key)->Curve());
  EXPECT_EQ(0, std::memcmp(curve, store->FindChannel(made[1].key)->Curve(), 256));
  EXPECT_EQ(nullptr, store->FindChannel(made[2].key)->Curve());
  EXPECT_EQ(1u, store->FindChannel(made[0].key)->Flags());
}

// Each stream has to end in a CException, since callers catch that family. The cases run one after
// another on the same store, so a refused stream must also leave it fit for the next read.
TEST_F(StoreStreamTest, StreamsThatCannotBeTrustedAreRefusedCleanly) {
  store->SetBlessedCacheStreamLength(4000);  // the file reaches 4516
  // The base for the broken records: 10 x 10 x 8 bits is 100 bytes, at 1024 to 1124, well inside
  // the file. Most cases change a single value of it.
  const Bytes good = Record(0x43433033, 100, 10, 10, 8, 1024, 0, 0);
  struct Case {
    const char* name;
    Bytes stream;
    const char* text;  // a part of the exception's text
  };
  auto one = [&](const Bytes& record) {
    Bytes b = StoreHeader(1);
    Put32(b, 7);
    b.insert(b.end(), record.begin(), record.end());
    return b;
  };
  // Both records are sound by themselves and even name the same area. The expected text is about
  // the key, so the key is checked before the overlap.
  Bytes duplicate = StoreHeader(2);
  Put32(duplicate, 7);
  duplicate.insert(duplicate.end(), good.begin(), good.end());
  Put32(duplicate, 7);
  duplicate.insert(duplicate.end(), good.begin(), good.end());
  Bytes overlapping = StoreHeader(2);
  Put32(overlapping, 7);
  overlapping.insert(overlapping.end(), good.begin(), good.end());
  Put32(overlapping, 8);
  // This area runs from 1100 to 1200 and the first one from 1024 to 1124, so they share 24 bytes
  // although each is valid alone and the keys differ.
  const Bytes second = Record(0x43433033, 100, 10, 10, 8, 1100, 0, 0);
  overlapping.insert(overlapping.end(), second.begin(), second.end());
  Bytes wrongTag = {'S', 'C', '0', '2', 0, 0, 0, 0, 0, 1};
  Bytes negative = StoreHeader(-1);
  // The announced count is the largest a 32-bit value can hold, with one record behind it. The
  // reader must fail when the data ends, without first reserving room for that many channels in a
  // way that escapes as another kind of exception.
  Bytes endless = StoreHeader(0x7FFFFFFF);
  Put32(endless, 7);
  endless.insert(endless.end(), good.begin(), good.end());

  // Several records fail on one number only. A length of 99 contradicts 10 x 10 x 8 bits. With a
  // height of 0 the length 0 agrees with a width of -10, so the sign needs its own check. An area
  // of 100 bytes at 4500 ends at 4600, beyond 4516. A curve has 256 bytes or none, so 100 is
  // refused.
  const Case cases[] = {
      {"store tag", wrongTag, "scratchObjVersion"},
      {"negative count", negative, "read:undetermined exception caught."},
      {"duplicate key", duplicate, "duplicate channel key discovered for channel[1]"},
      {"record tag", one(Record(0x43433032, 100, 10, 10, 8, 1024, 0, 0)), "read:version check failed"},
      {"length", one(Record(0x43433033, 99, 10, 10, 8, 1024, 0, 0)), "inconsistent channel record"},
      {"depth", one(Record(0x43433033, 30, 10, 10, 3, 1024, 0, 0)), "inconsistent channel record"},
      {"negative width", one(Record(0x43433033, 0, -10, 0, 8, 1024, 0, 0)), "inconsistent channel record"},
      {"area in the header", one(Record(0x43433033, 100, 10, 10, 8, 16, 0, 0)), "inconsistent channel record"},
      {"area past the file", one(Record(0x43433033, 100, 10, 10, 8, 4500, 0, 0)), "inconsistent channel record"},
      {"curve length", one(Record(0x43433033, 100, 10, 10, 8, 1024, 0, 100)), "inconsistent channel record"},
      {"overlapping areas", overlapping, "overlap!!!!"},
      {"count beyond the stream", endless, ""},
      {"truncated", Bytes(good.begin(), good.begin() + 6), ""},
  };
  for (const Case& k : cases) {
    try {
      ReadStore(k.stream);
      ADD_FAILURE() << k.name << " was accepted";
    } catch (const CException& e) {
      EXPECT_NE(nullptr, std::strstr(e.what(), k.text)) << k.name << ": " << e.what();
    } catch (...) {
      ADD_FAILURE() << k.name << ": an exception outside the system's family";
    }
  }
  // A refused record was read whole, its curve included.
  LHandleStream in(LStream::kBigEndian);
  // The stream is 10 + 4 + 30 + 256 = 300 bytes, and the 0xAB added next is the 301st. The marker
  // must stop at 300: the curve has been consumed and the byte behind the record has not been
  // touched.
  Bytes old = one(Record(0x43433032, 100, 10, 10, 8, 1024, 0, 256));
  old.push_back(0xAB);
  in.WriteData(old.data(), SInt32(old.size()));
  in.SetMarker(0, LStream::kFromStart);
  EXPECT_THROW(store->read(in), CException);
  EXPECT_EQ(SInt32(old.size()) - 1, in.GetMarker());
  // The channels read before a failure stay.
  EXPECT_THROW(ReadStore(duplicate), CException);
  // The first record, key 7, was taken before the second was refused. A count of exactly 1 also
  // shows that nothing remains from the earlier reads.
  EXPECT_EQ(1, store->ChannelCount());
  EXPECT_NE(nullptr, store->FindChannel(7));
}

TEST_F(StoreStreamTest, AnEmptyStoreReadsBackEmpty) {
  LHandleStream out(LStream::kBigEndian);
  store->write(out);
  // Made after the empty stream was written, so that the count of 0 at the end proves that reading
  // drops the channels already there.
  store->NewChannel(3, 3, 8, 0, 0, 0, false, false);
  out.SetMarker(0, LStream::kFromStart);
  store->read(out);
  EXPECT_EQ(0, store->ChannelCount());
}

// ---------------------------------------------------------------------------
// Photoshop channel data

class PhotoshopExportTest : public chantest::StoreFixture {
protected:
  // `order` is the byte order of the stream and decides how the 16-bit words in front of the data
  // come out. `answer` receives the byte count the export reports; leave it null when that does
  // not matter.
  Bytes Export(SInt32 key, LStream::Endian order, SInt32* answer = nullptr) {
    LHandleStream out(order);
    const SInt32 n = store->ExportChannelToPhotoShop(key, out, 0);
    if (answer) *answer = n;
    return StreamBytes(out);
  }
};

TEST_F(PhotoshopExportTest, ExportsByteForByte) {
  const SInt32 none = store->NewChannel(5, 0, 8, 0, 0, 0, true, false);
  SInt32 answer = 0;
  // With no rows there are no counts and no data, just the compression word, and that word is 0
  // (raw) and not 1.
  EXPECT_EQ(Bytes({0, 0}), Export(none, LStream::kBigEndian, &answer));
  EXPECT_EQ(2, answer);

  for (bool resident : {true, false}) {
    const SInt32 key = store->NewChannel(4, 3, 8, 0, 0, 0, true, false);
    const Bytes sevens(12, 7);
    store->WriteToChannel(key, 0, 12, sevens.data());
    if (!resident) store->VirtualiseChannel(key);
    // The layout is the compression word 1, one 16-bit count per row, then the packed rows. 0xFD
    // is -3 as a signed byte and means that the next byte repeats 1 + 3 = 4 times. That gives 2 +
    // 3 x 2 + 3 x 2 = 14 bytes.
    EXPECT_EQ(Bytes({0, 1, 0, 2, 0, 2, 0, 2, 0xFD, 7, 0xFD, 7, 0xFD, 7}), Export(key, LStream::kBigEndian, &answer));
    EXPECT_EQ(14, answer);
    // Just the four 16-bit words are swapped; the packed rows are bytes and stay as they are.
    EXPECT_EQ(Bytes({1, 0, 2, 0, 2, 0, 2, 0, 0xFD, 7, 0xFD, 7, 0xFD, 7}), Export(key, LStream::kLittleEndian));
    // Into the middle of a stream: what follows the export is overwritten,
    // what precedes it is kept.
    LHandleStream out(LStream::kBigEndian);
    const Bytes lead = {0xAA, 0xBB, 0xCC};
    out.WriteData(lead.data(), 3);
    out.WriteData(Bytes(40, 0xEE).data(), 40);
    out.SetMarker(3, LStream::kFromStart);
    // The answer is the number of bytes written, 14, and not the position reached, 3 + 14 = 17.
    // The counts come before rows whose packed size is known later, so a writer that goes back to
    // fill them in has to reckon from where it started, not from 0.
    EXPECT_EQ(14, store->ExportChannelToPhotoShop(key, out, 0));
    EXPECT_EQ(17, out.GetMarker());
    const Bytes all = StreamBytes(out);
    EXPECT_EQ(lead, Bytes(all.begin(), all.begin() + 3));
    EXPECT_EQ(Bytes({0, 1, 0, 2, 0, 2, 0, 2, 0xFD, 7}), Bytes(all.begin() + 3, all.begin() + 13));
    // Index 17 is the first byte behind the export. It still holds the old filling, so the export
    // neither writes too far nor cuts the stream off.
    EXPECT_EQ(0xEE, all[17]);
  }
  // An unknown key is an exception here, while CompressChannel returns an error code for it.
  try {
    Export(4242, LStream::kBigEndian);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ("ExportChannelToPhotoShop:could not compress one or more channels. Please contact yorm technical support",
                 e.what());
  }
}

TEST_F(PhotoshopExportTest, RowsThatCouldPassASixteenBitCountGoOutRaw) {
  // 32,512 bytes pack into at most 32,766: run-length.  32,513 could take
  // 32,768: raw.
  for (SInt32 width : {32512, 32513}) {
    const SInt32 key = store->NewChannel(width, 2, 8, 0, 0, 0, true, false);
    const Bytes data = Pattern(size_t(width) * 2, UInt32(width));  // incompressible
    store->WriteToChannel(key, 0, width * 2, data.data());
    SInt32 answer = 0;
    const Bytes out = Export(key, LStream::kBigEndian, &answer);
    EXPECT_EQ(SInt32(out.size()), answer);
    if (width == 32512) {
      EXPECT_EQ(1, out[1]);
      // The first row's count. Random bytes grow when packed, so it has to exceed the width, which
      // shows that this channel really comes close to the limit.
      const UInt32 count = (UInt32(out[2]) << 8) | out[3];
      EXPECT_GT(count, 32512u);
      EXPECT_LE(count, 32767u);
    } else {
      EXPECT_EQ(Bytes({0, 0}), Bytes(out.begin(), out.begin() + 2));
      EXPECT_EQ(data, Bytes(out.begin() + 2, out.end()));
      // A direct call has no raw form to fall back on, as its caller expects a count for each row.
      // It has to throw, and do so before anything reaches the stream.
      SInt16 counts[2] = {0, 0};
      LHandleStream sink(LStream::kBigEndian);
      try {
        store->CompressChannel(key, counts, sink);
        FAIL() << "rows that can pass a 16-bit count were compressed";
      } catch (const CException& e) {
        EXPECT_NE(nullptr, std::strstr(e.what(), "Compress:"));
      }
      EXPECT_EQ(0, sink.GetLength());
    }
    store->DeleteChannel(key);
  }
}

TEST_F(PhotoshopExportTest, CompressionForTheDocumentFillsTheCountTable) {
  const SInt32 key = store->NewChannel(4, 3, 8, 0, 0, 0, false, false);
  // One row for each way of packing. Four equal bytes become a run of 2 bytes. Four different ones
  // become a literal, 3 (length less one) and the bytes, 5 in all. In the last row the two pairs
  // do not become runs: it stays a single literal of 5 bytes.
  const Bytes data = {7, 7, 7, 7, 1, 2, 3, 4, 9, 9, 5, 5};
  store->WriteToChannel(key, 0, 12, data.data());
  SInt16 counts[3] = {0, 0, 0};
  LHandleStream out(LStream::kBigEndian);
  ASSERT_EQ(kIENoError, store->CompressChannel(key, counts, out));
  // Looked at as raw memory because the table must hold big-endian counts on any machine;
  // comparing SInt16 values would depend on the host.
  const auto* c = reinterpret_cast<const UInt8*>(counts);
  EXPECT_EQ(Bytes({0, 2, 0, 5, 0, 5}), Bytes(c, c + 6));
  // Unlike the export, the stream gets the packed rows alone, with no compression word and no
  // counts.
  EXPECT_EQ(Bytes({0xFD, 7, 3, 1, 2, 3, 4, 3, 9, 9, 5, 5}), StreamBytes(out));
  EXPECT_EQ(kIEUnknownChannel, store->CompressChannel(4242, counts, out));
}

// An independent decoder checks what the byte-for-byte tests cannot: that the format is understood
// outside this program, at depths 1, 8 and 16.
TEST_F(PhotoshopExportTest, PsdToolsDecodesTheExportToTheChannelsBytes) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  const std::string python = testsupport::SystemPython();
  struct Case {
    SInt32 width, height, depth;
    bool runs;  // rows with long runs, else random bytes
  };
  // The rows of 40000 bytes are wider than the 32,513 that go out raw in the test above, so this
  // list takes in both forms.
  const Case cases[] = {{64, 9, 1, true}, {37, 11, 8, false}, {300, 5, 8, true}, {21, 6, 16, false},
                        {40000, 2, 8, true}};
  int n = 0;
  for (const Case& k : cases) {
    // Every second channel is made non-resident, so exports from memory and from the cache file
    // both reach the decoder.
    const SInt32 key = store->NewChannel(k.width, k.height, k.depth, 0, 0, 0, n % 2 == 0, false);
    const SInt32 length = store->GetChannelSize(key);
    Bytes data = Pattern(size_t(length), UInt32(100 + n));
    if (k.runs) {
      // Runs of 37 equal bytes. They do not line up with the rows, so a run often crosses a row's
      // end, where the packing must stop and start afresh.
      for (size_t i = 0; i < data.size(); ++i) data[i] = UInt8((i / 37) * 13);
    }
    store->WriteToChannel(key, 0, length, data.data());
    const std::string exported = mDir + "/export" + std::to_string(n);
    const std::string raw = mDir + "/raw" + std::to_string(n);
    const Bytes out = Export(key, LStream::kBigEndian);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // Python opens it.
    std::ofstream(exported, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // The script takes the compression from the first two bytes instead of being told, so a wrong
    // word shows up as a wrong decoding. If the bytes differ it prints the compression found.
    const std::string script =
        "import sys\n"
        "from psd_tools.compression import decompress\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "expected = open(sys.argv[2], 'rb').read()\n"
        "compression = int.from_bytes(data[:2], 'big')\n"
        "got = decompress(data[2:], compression, int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))\n"
        "print('same' if bytes(got) == expected else 'differs %d' % compression)\n";
    const std::string scriptPath = mDir + "/decode.py";
    std::ofstream(scriptPath) << script;
    // Error output is joined to the result, so a Python traceback appears in the failed
    // comparison.
    const std::string command = python + " " + scriptPath + " " + exported + " " + raw + " " + std::to_string(k.width) +
                                " " + std::to_string(k.height) + " " + std::to_string(k.depth) + " 2>&1";
    const std::string result = testsupport::RunCapture(command);
    EXPECT_EQ("same\n", result) << k.width << "x" << k.height << "x" << k.depth;
    ++n;
  }
}

// ---------------------------------------------------------------------------
// Loading from a layered file

// A layered file that delivers given bytes in rows of its own length.
class FakeLayeredFile : public ILayerChannelSource {
public:
  SInt32 bits = 8;
  Bytes data;
  // 7 does not divide the row lengths used below (8, 10, 12, 24 and 2 bytes), so writes end in the
  // middle of rows and the receiver has to carry its position from one write to the next.
  SInt32 chunk = 7;   // delivered in writes of this many bytes
  int failure = 0;    // 1: CException, 2: an integer, 3: std::bad_alloc (after the data)
  // Records the row length the store asked for. It is mutable because the interface's method is
  // const.
  mutable SInt32 askedRowBytes = 0;

  SInt32 GetBitsPerSample() const override { return bits; }
  bool GetCurrentLayerChannelData(LStream& out, SInt32, SInt32, SInt32 rowBytes, SInt32,
                                  ProgressRate&) const override {
    askedRowBytes = rowBytes;
    for (size_t at = 0; at < data.size(); at += size_t(chunk)) {
      out.WriteData(data.data() + at, SInt32(std::min(data.size() - at, size_t(chunk))));
    }
    // Thrown after all the data has been delivered, so the channel already holds new bytes when
    // the load fails.
    if (failure == 1) throw CException("the file is damaged", -39);
    if (failure == 2) throw 42;
    if (failure == 3) throw std::bad_alloc();
    return true;
  }
};

class LoadChannelTest : public chantest::StoreFixture {};

// A purge may simply drop a clean channel's memory, since its area on disk is equal to it. If
// loading did not mark the channel dirty, the new bytes would vanish with the next purge.
TEST_F(LoadChannelTest, ALoadedResidentChannelIsDirtySoAPurgeKeepsIt) {
  const SInt32 key = store->NewChannel(10, 4, 8, 0, 0, 0, true, false);
  ASSERT_EQ(40, store->VirtualiseChannel(key));
  ASSERT_TRUE(store->FindChannel(key)->UnVirtualise(0));  // resident and clean
  // A histogram computed from the old content, which the load has to discard.
  store->CacheHistogram(key);
  FakeLayeredFile file;
  file.data = Pattern(40, 5);
  ProgressRate progress;
  EXPECT_TRUE(store->LoadChannel(file, key, 0, progress));
  EXPECT_EQ(10, file.askedRowBytes);
  SChannelCacheInfo& c = *store->FindChannel(key);
  EXPECT_TRUE(c.IsDirty());
  EXPECT_FALSE(c.IsLocked());
  EXPECT_FALSE(store->HasHistogram(key));
  // Frees the whole channel, so the bytes compared next can have come to the file only by being
  // written during this purge.
  EXPECT_EQ(40, store->Purge(40, false));
  EXPECT_EQ(file.data, FileBytes(c.GetOffset(), 40));
  EXPECT_EQ(file.data, ChannelBytes(key));
  // Loading into a key the store does not know answers true and does not throw.
  EXPECT_TRUE(store->LoadChannel(file, 4242, 0, progress));  // unknown key
}

TEST_F(LoadChannelTest, DataIsLaidIntoTheChannelExactlyCutOrPadded) {
  struct Case {
    const char* name;
    SInt32 bits;        // the file's
    SInt32 fileRows;    // rows it delivers
    SInt32 extraBytes;  // bytes after the last row
  };
  // A 12 x 5 channel of 8 bits: 12-byte rows.  A 16-bit file has 24-byte
  // rows, a 1-bit file 2-byte rows.
  const Case cases[] = {{"exact", 8, 5, 0},        {"too many rows", 8, 9, 5}, {"too few rows", 8, 3, 4},
                        {"longer rows", 16, 5, 0},  {"shorter rows", 1, 5, 0},  {"nothing", 8, 0, 0}};
  for (bool resident : {true, false}) {
    for (const Case& k : cases) {
      // Channels made on both sides of the one under test, so that a write running over either end
      // of its area can be seen.
      const SInt32 before = store->NewChannel(40, 1, 8, 0, 0, 0, false, false);
      const SInt32 key = store->NewChannel(12, 5, 8, 0, 0, 0, resident, false);
      const SInt32 after = store->NewChannel(40, 1, 8, 0, 0, 0, false, false);
      const SInt32 fileRowBytes = (12 * k.bits + 7) / 8;
      FakeLayeredFile file;
      file.bits = k.bits;
      file.data = Pattern(size_t(fileRowBytes * k.fileRows + k.extraBytes), 9);
      ProgressRate progress;
      store->LoadChannel(file, key, 0, progress);
      EXPECT_EQ(fileRowBytes, file.askedRowBytes);
      // Delivered rows are cut or padded with 0; a file that delivers
      // nothing leaves the channel as it was made (0xFF).
      const bool nothing = file.data.empty();
      Bytes expected(60, nothing ? 0xFF : 0);
      for (SInt32 y = 0; y < 5; ++y) {
        for (SInt32 x = 0; x < 12; ++x) {
          // The source position counts in the file's rows and the target in the channel's. A
          // 16-bit file gives the first 12 of each 24 bytes; a 1-bit file gives 2 bytes and 10
          // zeros. "Too few rows" delivers 3 x 12 + 4 = 40 bytes: row 3 has 4 bytes and 8 zeros,
          // and row 4 is all zeros.
          const SInt64 at = SInt64(y) * fileRowBytes + x;
          if (x < fileRowBytes && at < SInt64(file.data.size())) expected[size_t(y * 12 + x)] = file.data[size_t(at)];
        }
      }
      SChannelCacheInfo& c = *store->FindChannel(key);
      EXPECT_EQ(60, c.Length()) << k.name;
      EXPECT_EQ(12, c.Rowbytes()) << k.name;
      EXPECT_EQ(resident, c.IsResident()) << k.name;
      EXPECT_EQ(expected, ChannelBytes(key)) << k.name << " resident " << resident;
      // Moves a resident channel out first; until then its area need not hold the loaded bytes.
      store->VirtualiseChannel(key);
      EXPECT_EQ(expected, FileBytes(c.GetOffset(), 60)) << k.name;
      // The 100 bytes behind the area must still be 0: surplus rows, such as the 113 bytes of "too
      // many rows", may not spill past the 60 that belong to the channel.
      EXPECT_EQ(Bytes(100, 0), FileBytes(c.GetOffset() + 60, 100)) << k.name;
      // The neighbours' areas are untouched.
      EXPECT_EQ(Bytes(40, 0xFF), ChannelBytes(before)) << k.name;
      EXPECT_EQ(Bytes(40, 0xFF), ChannelBytes(after)) << k.name;
      for (SInt32 k2 : {before, key, after}) store->DeleteChannel(k2);
    }
  }
}

// Whatever the file throws, be it a CException, a plain integer or std::bad_alloc, has to arrive
// as a CException whose text starts with "load:".
TEST_F(LoadChannelTest, FailuresOfTheFileBecomeTheSystemsExceptions) {
  for (int failure : {1, 2, 3}) {
    const SInt32 key = store->NewChannel(8, 2, 8, 0, 0, 0, true, false);
    ASSERT_EQ(16, store->VirtualiseChannel(key));
    // Resident and clean again, so a dirty mark found after the failure can only come from the
    // load.
    ASSERT_TRUE(store->FindChannel(key)->UnVirtualise(0));
    FakeLayeredFile file;
    file.data = Pattern(16, 3);
    file.failure = failure;
    ProgressRate progress;
    try {
      store->LoadChannel(file, key, 0, progress);
      ADD_FAILURE() << failure;
    } catch (const CException& e) {
      EXPECT_EQ(0, std::strncmp("load:", e.what(), 5)) << e.what();
    } catch (...) {
      ADD_FAILURE() << "an exception outside the system's family: " << failure;
    }
    SChannelCacheInfo& c = *store->FindChannel(key);
    // The lock must be released on the way out of an exception too; a channel left locked could
    // not be purged below.
    EXPECT_FALSE(c.IsLocked());
    // What arrived before the failure is not lost to a purge either.
    EXPECT_TRUE(c.IsDirty());
    store->Purge(16, false);
    EXPECT_EQ(file.data, ChannelBytes(key));
    store->DeleteChannel(key);
  }
  const SInt32 key = store->NewChannel(8, 2, 8, 0, 0, 0, true, false);
  FakeLayeredFile nothing;
  // A sample size of 0 would make rows of (8 x 0 + 7) / 8 = 0 bytes. The refusal is due to this
  // value, since a file that merely delivers nothing is accepted in the test above.
  nothing.bits = 0;
  ProgressRate progress;
  EXPECT_THROW(store->LoadChannel(nothing, key, 0, progress), CException);
}

}  // namespace
