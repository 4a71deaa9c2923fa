#include "imagefiles/CImageFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <string>
#include <vector>
#include <unistd.h>

#include "channels/TImageEngineError.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"
#include "toolbox/ColorSync.h"
#include "toolbox/Folders.h"
#include "toolbox/OSUtils.h"

// ---------------------------------------------------------------------------
// CPShopResourceObj

CPShopResourceObj::CPShopResourceObj(SInt16 id, const std::string& name, char* data, SInt32 size)
    : mID(id), mName(name), mData(data), mSize(size) {}

CPShopResourceObj::~CPShopResourceObj() { mem::free(mData); }

char* CPShopResourceObj::release() {
  char* data = mData;
  mData = nullptr;
  mSize = 0;
  return data;
}

// ---------------------------------------------------------------------------
// CImageStream

CImageStream::CImageStream(LStream* stream)
    : mStream(stream), mEmbedProfiles(true), mPShopMetadata(nullptr), mPShopMetadataSize(0) {}

CImageStream::~CImageStream() { std::free(mPShopMetadata); }

SInt32 CImageStream::GetTileCount() const {
  SetMinimumTileWidth(width());
  return CPixelEngine::GetTileCount();
}

SInt32 CImageStream::GetTileCount(SInt32 mask) const {
  SetMinimumTileWidth(width());
  return CPixelEngine::GetTileCount(mask);
}

void CImageStream::GetTile(CTile* tile) const {
  const CRect b = tile->bounds();
  const SInt32 top = tolong(b.top);
  const SInt32 bottom = tolong(b.bottom);
  char* buffer = reinterpret_cast<char*>(tile->buffer());
  if (format() == CPixelInfo::kInterleaved) {
    ReadLines(buffer, tile->rowBytes(), top, bottom);
  } else {
    ReadLines(buffer, tile->rowBytes(), top, bottom, tile->loPlane(), tile->hiPlane());
  }
  if (tile->mode() == kImageModeGrayScale || tile->mode() == kImageModeIndexedColor) {
    SPaletteInfo palette;
    GetColorPalette(palette);
    tile->SetColorPalette(palette);
  }
}

void CImageStream::SetTileContent(CTile& tile) {
  const SInt32 tileWidth = tolong(tile.bounds().Width());
  if (tileWidth != width()) {
    throw CLoggingException("SetTileContent", "strange pixel width (tile width = %d, my image width = %d)",
                            int(tileWidth), int(width()));
  }
  if (tile.format() != format()) {
    throw CException("CImageFile::SetTile - Cannot write tile with requested format", 0);
  }
  tile.BlendWhites();
  const CRect b = tile.bounds();
  char* buffer = reinterpret_cast<char*>(tile.buffer());
  if (format() == CPixelInfo::kInterleaved) {
    WriteLines(buffer, tile.rowBytes(), tolong(b.top), tolong(b.bottom));
  } else {
    WriteLines(buffer, tile.rowBytes(), tolong(b.top), tolong(b.bottom), tile.loPlane(), tile.hiPlane());
  }
}

void CImageStream::ReadPShopMetadata(LStream* stream, UInt32 offset, UInt32 size) {
  if (stream == nullptr || size == 0) return;
  std::free(mPShopMetadata);
  mPShopMetadata = nullptr;
  mPShopMetadataSize = 0;
  LStreamMarkSaver saver(stream);
  try {
    // Never more than the stream holds after the offset.
    if (SInt64(offset) + SInt64(size) > SInt64(stream->GetLength())) {
      throw CException("ReadPShopMetadata: block runs past the end of the file", -39);
    }
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(size));
    if (copy == nullptr) return;
    try {
      stream->SetMarker(SInt32(offset), LStream::kFromStart);
      stream->ReadData(copy, SInt32(size));
    } catch (...) {
      std::free(copy);
      throw;
    }
    mPShopMetadata = copy;
    mPShopMetadataSize = size;
  } catch (const CException& e) {
    throw CLoggingException("ReadPShopMetadata", "exception \"%s\"", e.what());
  } catch (...) {
    throw CLoggingException("ReadPShopMetadata", "undefined exception");
  }
}

// ---------------------------------------------------------------------------
// CImageFile

CImageFile::CImageFile() : CImageStream(nullptr), mOwnsFile(false), mClippingPathCount(0) {}

CImageFile::CImageFile(const CFileSpec& spec)
    : CImageStream(nullptr),
      mFileStream(std::make_unique<LFileStream>(spec, LStream::kBigEndian)),
      mFileSpec(spec),
      mOwnsFile(true),
      mClippingPathCount(0) {
  mStream = mFileStream.get();
}

CImageFile::CImageFile(LStream* stream) : CImageStream(stream), mOwnsFile(false), mClippingPathCount(0) {}

CImageFile::~CImageFile() {
  try {
    Close();
  } catch (...) {
  }
  ClearResources();
}

void CImageFile::Open() {
  SPixelInfo info;
  if (mOwnsFile) mFileStream->Open(0);
  ReadHeader(info);
}

void CImageFile::Close() {
  if (mOwnsFile && mFileStream && mFileStream->IsOpen()) mFileStream->Close();
}

void CImageFile::Delete() {
  // A file of the caller's stream is the caller's to dispose of.
  if (!mOwnsFile) return;
  Close();
  throw CException("how do I delete files?", 0);
}

void CImageFile::SetPreferences(LStream&) {
  throw CException("CImageFile::SetPreferences needs to be overridden.", 0);
}

void CImageFile::GetPreferences(LStream&) {
  throw CException("CImageFile::GetPreferences needs to be overridden.", 0);
}

namespace {

// The source's tiles in the order of their rows, the top band first.  The
// writers put rows one after another, and a source may hand out its bands
// in any order (a BMP file's tile 0 is its bottom band).  Tiles of one band
// keep their order; a source whose tiles already run top down is asked in
// its own order.
std::vector<SInt32> RowOrder(const CPixelEngine& source, SInt32 n) {
  std::vector<SInt32> order(size_t(std::max<SInt32>(n, 0)));
  std::vector<double> tops(order.size());
  bool sorted = true;
  for (SInt32 i = 0; i < n; ++i) {
    order[size_t(i)] = i;
    tops[size_t(i)] = source.GetTileBounds(i).top;
    if (i > 0 && tops[size_t(i)] < tops[size_t(i - 1)]) sorted = false;
  }
  if (!sorted)
    std::stable_sort(order.begin(), order.end(), [&](SInt32 a, SInt32 b) { return tops[size_t(a)] < tops[size_t(b)]; });
  return order;
}

// The writes of the bands on one thread of their own, one band at a time.
// Finish waits for the band in hand and passes its failure on; a write still
// running when the writing ends (the fetch of the next band failed) is waited
// for, its own failure dropped.  The thread is made for the first band and
// serves every band after it: an image of many thin bands (a tall image a
// few pixels wide is one band per row) would otherwise start a thread per
// row, which costs far more than the rows' writes.
class BandWriting {
public:
  BandWriting() = default;
  BandWriting(const BandWriting&) = delete;
  BandWriting& operator=(const BandWriting&) = delete;
  ~BandWriting() {
    if (!mWorker.joinable()) return;
    {
      std::unique_lock<std::mutex> lock(mMutex);
      mDone.wait(lock, [this] { return !mBusy; });
      mQuit = true;
    }
    mWork.notify_all();
    mWorker.join();
  }
  void Start(std::function<void()> work) {
    if (!mWorker.joinable()) mWorker = std::thread([this] { Serve(); });
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mJob = std::move(work);
      mBusy = true;
    }
    mWork.notify_all();
  }
  void Finish() {
    std::unique_lock<std::mutex> lock(mMutex);
    mDone.wait(lock, [this] { return !mBusy; });
    if (mError) {
      std::exception_ptr error = std::move(mError);
      mError = nullptr;
      std::rethrow_exception(error);
    }
  }

private:
  void Serve() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
      mWork.wait(lock, [this] { return mQuit || mJob; });
      if (!mJob) return;
      std::function<void()> job = std::move(mJob);
      mJob = nullptr;
      lock.unlock();
      std::exception_ptr error;
      try {
        job();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      mError = error;
      mBusy = false;
      mDone.notify_all();
    }
  }

  std::mutex mMutex;
  std::condition_variable mWork, mDone;
  std::function<void()> mJob;
  bool mBusy = false, mQuit = false;
  std::exception_ptr mError;
  std::thread mWorker;
};

}  // namespace

void CImageFile::Create(const CPixelEngine& source) {
  if (!mOwnsFile) {
    LOGPROC("Imagefile created from non-file stream");
    throw CException("Stream is not a file", 0);
  }
  mFileStream->GetSpecifier(mFileSpec);
  source.SetMinimumTileWidth(source.width());
  FSSpec probe;
  std::string path;
  bool exists = false;
  if (tbfiles::SpecToPath(mFileSpec, &path) == noErr) exists = ::access(path.c_str(), F_OK) == 0;
  if (exists) {
    mFileStream->Open(1);
  } else {
    mFileStream->Create();
  }
  (void)probe;
  // From here on a failure leaves a file that is not a complete image: it is
  // closed, deleted and the failure passed on, so that no caller takes a
  // partial file for a written one.
  try {
    // A file made just now is empty already.  Emptying it again would only
    // mark it as rewritten, and some file systems (ext4) then push its data
    // to the disk while it is being closed, in the caller's time.
    if (mStream->GetLength() != 0) mStream->SetLength(0);
    static_cast<CPixelInfo&>(*this) = static_cast<const CPixelInfo&>(source);
    const PixelMode m = source.mode();
    if (m == kImageModeGrayScale || m == kImageModeGray16 || m == kImageModeIndexedColor) {
      SPaletteInfo palette;
      source.GetColorPalette(palette);
      SetColorPalette(palette);
    }
    if (mEmbedProfiles) EmbedICCProfile();
    WriteHeader();
    SInt32 n = source.GetTileCount();
    // Two bands in memory at once when they are written aside: each is half
    // the height the source would hand out alone, so that the two together
    // take no more memory than one did.  The source's own limit is put back
    // afterwards.
    const bool aside = WritesTilesAside() && n > 0 && height() > 1;
    const ScopedMaximumTileHeight halved(source, aside ? SInt32(source.GetTileBounds(0).Height() / 2) : 0);
    if (aside) n = source.GetTileCount();
    const std::vector<SInt32> order = RowOrder(source, n);
    // The bands are alike: one band's pixels are made once and every band
    // of the same layout is fetched into them in turn, instead of a new
    // block being made (and its pages first touched) for each band.  A file
    // that writes its bands by itself gets two such blocks: while one band
    // is written on a thread of its own, the next is fetched into the other.
    std::unique_ptr<CTile> shared[2];
    std::unique_ptr<CTile> ownTile[2];
    BandWriting writing;
    for (SInt32 i = 0; i < n; ++i) {
      // A cancel leaves no file that is not a complete image: it ends as a
      // failure does, the partial file deleted.
      if (CallProgress(i + 1, n)) throw userCancelledException();
      const int slot = aside ? int(i & 1) : 0;
      CPixelInfo format;
      source.GetTileFormat(order[size_t(i)], format);
      const std::unique_ptr<CTile>& block = shared[slot];
      const bool fits = block && format.depth() == block->depth() && format.format() == block->format() &&
                        format.planes() == block->planes() && format.colBytes() == block->colBytes() &&
                        format.rowBytes() == block->rowBytes() && format.height() <= block->height() &&
                        format.planeBytes() <= block->planeBytes() && format.bytes() <= block->bytes();
      auto tile = std::make_unique<CTile>(format.info(), fits ? block->buffer() : nullptr);
      tile->SetVisibleChannels(format.visibleChannels());
      CPixelEngine::GetTile(&source, tile.get());
      if (!aside) {
        SetTile(*tile);
        if (!fits) shared[slot] = std::move(tile);
        continue;
      }
      // The band before is written by now (or its failure thrown here); its
      // block is free for the band after this one.
      writing.Finish();
      CTile* ready = tile.get();
      if (fits) {
        ownTile[slot] = std::move(tile);
      } else {
        // The block belongs to the tile that made it: it is kept as the slot's.
        ownTile[slot].reset();
        shared[slot] = std::move(tile);
      }
      writing.Start([this, ready] { SetTile(*ready); });
    }
    writing.Finish();
    WriteTrailer();
  } catch (const userCancelledException&) {
    LOGPROC("Create cancelled");
    try {
      mFileStream->Delete();
    } catch (...) {
    }
    throw;
  } catch (const std::exception& e) {
    LOGPROC("Exception \"%s\" while writing the image file", e.what());
    try {
      mFileStream->Delete();
    } catch (...) {
    }
    throw;
  } catch (...) {
    try {
      mFileStream->Delete();
    } catch (...) {
    }
    throw;
  }
}

namespace {

// Collects a flattened profile and, when it is complete, installs it as the
// file's colour transform.
struct ProfileSpool {
  CImageStream* file;
  std::vector<unsigned char> bytes;
};

OSErr EmbedProfileSpool(SInt32 command, SInt32* size, void* data, void* refCon) {
  auto* spool = static_cast<ProfileSpool*>(refCon);
  switch (command) {
    case cmOpenWriteSpool:
      spool->bytes.clear();
      return noErr;
    case cmWriteSpool:
      if (size == nullptr || *size < 0 || (*size > 0 && data == nullptr)) return paramErr;
      spool->bytes.insert(spool->bytes.end(), static_cast<const unsigned char*>(data),
                          static_cast<const unsigned char*>(data) + *size);
      return noErr;
    case cmCloseSpool:
      if (!spool->bytes.empty()) {
        ColorTransform* transform =
            MakeCMM(spool->bytes.data(), SInt32(spool->bytes.size()), spool->file->mode());
        if (transform && !spool->file->SetCMM(transform)) transform->Release();
      }
      spool->bytes.clear();
      return noErr;
    default:
      return noErr;
  }
}

}  // namespace

void CImageStream::EmbedICCProfile() {
  // A colour transform without profile bytes gets the default profile of
  // its colour space, so that the header writer can embed it.
  const ColorTransform* current = GetCMM();
  if (current == nullptr || current->HasProfile()) return;
  SInt32 attributes = 0;
  if (Gestalt(gestaltColorMatchingAttr, &attributes) != noErr || !(attributes & 1)) return;
  OSType space = 0;
  switch (mode()) {
    case kImageModeGrayScale: case kImageModeGray16: space = 'GRAY'; break;
    case kImageModeRGBColor: case kImageModeRGB48: space = 'RGB '; break;
    case kImageModeCMYKColor: space = 'CMYK'; break;
    case kImageModeHSLColor: space = 'HLS '; break;
    case kImageModeHSBColor: space = 'HSV '; break;
    case kImageModeLabColor: space = 'Lab '; break;
    default: throw CLoggingException("EmbedICCProfile", "mode %d not handled", int(mode()));
  }
  SInt32 version = 0;
  if (Gestalt(gestaltColorMatchingVersion, &version) != noErr || version <= 0x260) return;
  CMProfileRef profile = nullptr;
  if (CMGetDefaultProfileBySpace(space, &profile) != noErr || profile == nullptr) return;
  struct Close {
    CMProfileRef p;
    ~Close() { CMCloseProfile(p); }
  } close{profile};
  ProfileSpool spool{this, {}};
  CMFlattenUPP proc = NewCMFlattenUPP(EmbedProfileSpool);
  Boolean notFound = false;
  CMFlattenProfile(profile, 0, proc, &spool, &notFound);
  DisposeCMFlattenUPP(proc);
}

// ---- Resources ----

void CImageFile::NewResource(SInt16 id, const std::string& name, SInt32 size, char* data, bool replace) {
  auto it = mResources.find(id);
  if (it != mResources.end()) {
    if (!replace) {
      mem::free(data);
      return;
    }
    mResources.erase(it);
  }
  mResources.emplace(id, std::make_unique<CPShopResourceObj>(id, name, data, size < 0 ? 0 : size));
  if (id >= 2000 && id <= 2998) ++mClippingPathCount;
}

bool CImageFile::ResourceExists(SInt16 id) const { return mResources.count(id) != 0; }

SInt32 CImageFile::GetResourceSize(UInt32 id) const {
  auto it = mResources.find(SInt16(UInt16(id)));
  return it == mResources.end() ? 0 : it->second->GetSize();
}

char* CImageFile::GetResource(UInt32 id, SInt32& length) const {
  length = 0;
  auto it = mResources.find(SInt16(UInt16(id)));
  if (it == mResources.end()) return nullptr;
  const SInt32 size = it->second->GetSize();
  char* copy = reinterpret_cast<char*>(mem::alloc(size));
  if (size > 0 && it->second->GetData()) std::memcpy(copy, it->second->GetData(), size_t(size));
  length = size;
  return copy;
}

bool CImageFile::GetResourceName(SInt16 id, std::string& name) const {
  auto it = mResources.find(id);
  if (it == mResources.end()) {
    name.clear();
    return false;
  }
  name = it->second->GetName();
  return true;
}

char* CImageFile::detachresource(UInt32 id) {
  auto it = mResources.find(SInt16(UInt16(id)));
  if (it == mResources.end()) return nullptr;
  char* data = it->second->release();
  mResources.erase(it);
  return data;
}

void CImageFile::ClearResources() { mResources.clear(); }

SInt32 CImageFile::CalcSizeOfResources() const {
  SInt64 total = 0;
  for (const auto& [id, res] : mResources) {
    (void)id;
    const SInt64 nameLength = SInt64(std::min<size_t>(res->GetName().size(), 255));
    const SInt64 size = res->GetSize();
    total += 11 + (nameLength | 1) + size + (size & 1);
  }
  if (total > 0x7FFFFFFF) throw CLoggingException("CalcSizeOfResources", "resource block too large");
  return SInt32(total);
}

void CImageFile::WritePSResources(LStream& out) const {
  for (const auto& [id, res] : mResources) AddPSResource(out, id, res->GetName(), res->GetSize(), res->GetData());
}

void CImageFile::AddPSResource(LStream& out, SInt16 id, const std::string& name, SInt32 size, const char* data) {
  // '8BIM', id, Pascal name padded to an even length, size, data padded to even.
  out << UInt32('8BIM') << id;
  const size_t nameLength = std::min<size_t>(name.size(), 255);
  out << static_cast<unsigned char>(nameLength);
  if (nameLength) out.WriteData(name.data(), SInt32(nameLength));
  if ((nameLength & 1) == 0) out << static_cast<unsigned char>(0);
  if (size < 0) size = 0;
  out << size;
  if (size > 0) out.WriteData(data, size);
  if (size & 1) out << static_cast<unsigned char>(0);
}

// ---- Temporary files ----

void CImageFile::CreateTempFile(CFileSpec& spec) {
  SInt16 vRef = 0;
  SInt32 dirID = 0;
  OSErr err = FindFolder(-32768, kTemporaryFolderType, true, &vRef, &dirID);
  if (err != noErr) err = FindFolder(-32768, 'desk', true, &vRef, &dirID);
  if (err != noErr) throw CLoggingException("CreateTempFile", "could not find a useful folder for tempfile");
  FSSpec probe;
  const unsigned char name[] = {1, 'x'};
  FSMakeFSSpec(vRef, dirID, name, &probe);
  std::string path;
  if (tbfiles::SpecToPath(probe, &path) != noErr)
    throw CLoggingException("CreateTempFile", "could not find a useful folder for tempfile");
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  // Names stay within the 31 characters a file record holds.
  std::string pattern = folder + "kvt" + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());  // exclusive, mode 0600
  if (fd < 0) throw CException("GetUniqueFileName failed.", -43);
  ::close(fd);
  FSSpec made;
  const std::string madePath(buffer.data());
  if (tbfiles::PathToSpec(madePath, &made) != noErr) {
    ::unlink(madePath.c_str());
    throw CException("GetUniqueFileName failed.", -43);
  }
  spec = CFileSpec(made);
}

void GetUniqueFileName(FSSpec& spec) {
  char text[256];
  const UInt32 seed = UInt32(std::rand());
  std::snprintf(text, sizeof text, "%u%u%u", unsigned(seed), unsigned(TickCount()), unsigned(std::rand()));
  size_t n = std::min<size_t>(std::strlen(text), 31);
  spec.name[0] = static_cast<unsigned char>(n);
  std::memcpy(spec.name + 1, text, n);
  for (int guard = 0; guard < 100000; ++guard) {
    unsigned char& last = spec.name[n];
    last = static_cast<unsigned char>(last + 1);
    if (last == ':') last = ';';
    FSSpec probe;
    const OSErr err = FSMakeFSSpec(spec.vRefNum, spec.parID, spec.name, &probe);
    if (err == fnfErr) return;
    if (err != noErr) throw CException("GetUniqueFileName failed.", err);
  }
  throw CException("GetUniqueFileName failed.", dupFNErr);
}
