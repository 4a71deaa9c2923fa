/*
 * Tests the reference counting, identifier order, aggregation and owning pointer behind interface
 * objects. A probe object writes its destruction and the releases it receives into a log owned by
 * the test, and the assertions compare that log with the returned counts. A new object starts with
 * one reference held by its creator, which the test gives back through a Release call or hands to
 * a TInterfacePtr. Reading a count itself goes through AddRef and Release, so it adds to the log
 * too and the order of the assertions matters.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/GUID.h"
#include "foundation/IUnknown.h"
#include "foundation/TAggregator.h"
#include "foundation/TInterfacePtr.h"
#include "foundation/TUnknown.h"

namespace interfaces_test {

namespace {

// Copies the words in host byte order, so w0 becomes the first word in memory. The copy length is
// that of GUID, which must not exceed the four words of the array.
GUID MakeGUID(UInt32 w0, UInt32 w1, UInt32 w2, UInt32 w3) {
  const UInt32 words[4] = {w0, w1, w2, w3};
  GUID id;
  std::memcpy(&id, words, sizeof(id));
  return id;
}

// A small interface and an object that records its own end and every
// Release it receives.
class IProbe : public IUnknown {
public:
  virtual int Value() const = 0;
  virtual ~IProbe() = default;
};

// Probes keep a plain pointer to this log and write to it in their destructors, so it has to
// outlive them.
struct ProbeLog {
  int destroyed = 0;
  std::vector<int> releases;  // names of objects in the order they were released
};

class CProbe : public TUnknown<IProbe> {
public:
  CProbe(ProbeLog* log, int name) : mLog(log), mName(name) {}
  ~CProbe() override { ++mLog->destroyed; }
  int Value() const override { return mName; }
  SInt32 Release() override {
    // The name is recorded first because the base call may delete this object, after which neither
    // mLog nor mName could be read.
    mLog->releases.push_back(mName);
    return TUnknown<IProbe>::Release();
  }

  // Assignment takes the other probe's name (its interface part).
  CProbe& operator=(const CProbe& other) {
    // The log pointer is left alone: an assigned probe takes the new name but still reports to its
    // own log.
    TUnknown<IProbe>::operator=(other);
    mName = other.mName;
    return *this;
  }
  CProbe(const CProbe& other) : TUnknown<IProbe>(other), mLog(other.mLog), mName(other.mName) {}

private:
  ProbeLog* mLog;
  int mName;
};

// The current count, read without changing it.
SInt32 CountOf(IUnknown* object) {
  // With two holders the count goes to 3 and back to 2, and 2 is returned. The caller must know
  // that the object is still held, and for a CProbe the Release leaves an entry in the log.
  object->AddRef();
  return object->Release();
}

}  // namespace

TEST(GUIDTest, OrderIsWordByWordUnsigned) {
  struct Case {
    GUID a, b;
    bool less;
  };
  const Case cases[] = {
      {MakeGUID(1, 2, 3, 4), MakeGUID(1, 2, 3, 4), false},   // never less than itself
      {MakeGUID(1, 2, 3, 4), MakeGUID(1, 2, 3, 5), true},    // last word decides
      {MakeGUID(1, 2, 3, 5), MakeGUID(1, 2, 3, 4), false},
      {MakeGUID(0, 9, 9, 9), MakeGUID(1, 0, 0, 0), true},    // first difference decides
      {MakeGUID(1, 0, 0, 0), MakeGUID(0, 9, 9, 9), false},
      {MakeGUID(5, 1, 9, 9), MakeGUID(5, 2, 0, 0), true},
      {MakeGUID(0x7FFFFFFF, 0, 0, 0), MakeGUID(0x80000000, 0, 0, 0), true},  // unsigned, not signed
      {MakeGUID(0xFFFFFFFF, 0, 0, 0), MakeGUID(1, 0, 0, 0), false},
  };
  // The function and the operator must agree on each row. The mirrored rows show that swapping
  // unequal operands flips the answer, while equal ones give false.
  for (const Case& c : cases) {
    EXPECT_EQ(c.less, IsLessThanGUID(c.a, c.b));
    EXPECT_EQ(c.less, c.a < c.b);
  }
}

TEST(GUIDTest, WordsAreReadInHostOrderNotByteByByte) {
  GUID a{};
  GUID b{};
  reinterpret_cast<UInt8*>(&a)[0] = 0x01;  // first byte larger
  reinterpret_cast<UInt8*>(&b)[1] = 0x01;  // second byte larger
  EXPECT_GT(std::memcmp(&a, &b, sizeof(GUID)), 0);
  if constexpr (std::endian::native == std::endian::little) {
    // Word 0 of a is 0x00000001, of b 0x00000100.
    EXPECT_TRUE(IsLessThanGUID(a, b));
  } else {
    // On a big-endian host word 0 of a is 0x01000000 and that of b 0x00010000, so the word order
    // agrees with memcmp.
    EXPECT_FALSE(IsLessThanGUID(a, b));
  }
}

TEST(TUnknownTest, CountsAndDeletesOnLastRelease) {
  ProbeLog log;
  CProbe* probe = new CProbe(&log, 1);
  EXPECT_EQ(2, probe->AddRef());
  EXPECT_EQ(1, probe->Release());
  EXPECT_EQ(0, log.destroyed);
  EXPECT_EQ(0, probe->Release());
  EXPECT_EQ(1, log.destroyed);
}

TEST(TUnknownTest, QueryInterfaceAnswersNothingForAnyIdentifier) {
  ProbeLog log;
  TInterfacePtr<CProbe> probe(new CProbe(&log, 1));
  for (const GUID& id : {MakeGUID(0, 0, 0, 0), MakeGUID(1, 2, 3, 4), MakeGUID(~0u, ~0u, ~0u, ~0u)}) {
    void* out = &log;  // must be overwritten
    EXPECT_EQ(-1004, probe->QueryInterface(id, &out));
    EXPECT_EQ(nullptr, out);
  }
  // Still one holder: the refused queries took no reference.
  EXPECT_EQ(1, CountOf(probe.get()));
}

TEST(TUnknownTest, CopyStartsAtOneAndAssignmentKeepsOwnCount) {
  ProbeLog log;
  CProbe* a = new CProbe(&log, 1);
  CProbe* b = new CProbe(&log, 2);
  b->AddRef();
  b->AddRef();  // b has three holders

  // The source has three holders, so a copied count would show up as 3 instead of 1.
  CProbe* c = new CProbe(*b);
  EXPECT_EQ(2, c->Value());
  EXPECT_EQ(1, CountOf(c));

  *a = *b;  // a takes b's interface part, not b's holders
  EXPECT_EQ(2, a->Value());
  EXPECT_EQ(1, CountOf(a));
  EXPECT_EQ(3, CountOf(b));

  // One call is enough for a and for c, while b needs three, which confirms that neither the copy
  // nor the assignment moved holders between objects.
  EXPECT_EQ(0, a->Release());
  EXPECT_EQ(0, c->Release());
  EXPECT_EQ(2, log.destroyed);
  EXPECT_EQ(2, b->Release());
  EXPECT_EQ(1, b->Release());
  EXPECT_EQ(0, b->Release());
  EXPECT_EQ(3, log.destroyed);
}

// The log is a fixture member and so outlives whatever a test body creates. kSecond and kThird
// differ only in their last word, so sorting them takes more than the first word.
class TAggregatorTest : public ::testing::Test {
protected:
  ProbeLog log;
  const GUID kFirst = MakeGUID(1, 0, 0, 0);
  const GUID kSecond = MakeGUID(2, 0, 0, 0);
  const GUID kThird = MakeGUID(2, 0, 0, 1);
};

TEST_F(TAggregatorTest, LookupAnswersStoredPointerWithoutCounting) {
  auto* aggregator = new TAggregator<IUnknown>;
  CProbe* probe = new CProbe(&log, 7);
  aggregator->Aggregate(kSecond, probe);
  // One reference belongs to the creator and one to the aggregator.
  EXPECT_EQ(2, CountOf(probe));

  void* out = nullptr;
  // The lookup hands out a borrowed pointer. The count stays at 2, so the caller owes no Release
  // for it and must rely on another holder to keep the object alive.
  EXPECT_EQ(0, aggregator->QueryInterface(kSecond, &out));
  EXPECT_EQ(static_cast<IUnknown*>(probe), out);
  EXPECT_EQ(2, CountOf(probe));

  out = &log;
  EXPECT_EQ(-1004, aggregator->QueryInterface(kFirst, &out));
  EXPECT_EQ(nullptr, out);

  // This was the aggregator's only reference; as it goes away it gives up its hold on the probe,
  // which falls from 2 to 1 and survives through its creator.
  EXPECT_EQ(0, aggregator->Release());
  EXPECT_EQ(1, CountOf(probe));
  EXPECT_EQ(0, probe->Release());
  EXPECT_EQ(1, log.destroyed);
}

TEST_F(TAggregatorTest, AggregatingAgainReplacesAndKeepsSameObjectAlive) {
  TInterfacePtr<TAggregator<IUnknown>> aggregator(new TAggregator<IUnknown>);
  CProbe* a = new CProbe(&log, 1);
  CProbe* b = new CProbe(&log, 2);

  aggregator->Aggregate(kFirst, a);
  EXPECT_EQ(2, CountOf(a));
  aggregator->Aggregate(kFirst, b);  // A goes back down, B goes up
  EXPECT_EQ(1, CountOf(a));
  EXPECT_EQ(2, CountOf(b));
  void* out = nullptr;
  EXPECT_EQ(0, aggregator->QueryInterface(kFirst, &out));
  EXPECT_EQ(static_cast<IUnknown*>(b), out);

  // The same object under the same identifier: one reference, and it is
  // never dropped to zero in between (it is only held by the aggregator).
  EXPECT_EQ(1, b->Release());
  // Releasing the old entry before counting the new one would take b from 1 to 0 and delete it
  // here.
  aggregator->Aggregate(kFirst, b);
  EXPECT_EQ(1, CountOf(b));
  EXPECT_EQ(0, log.destroyed);

  EXPECT_EQ(0, a->Release());
  // The aggregator held the last reference to b, so both probes are gone after this; a went with
  // the Release above.
  aggregator.reset();
  EXPECT_EQ(2, log.destroyed);
}

TEST_F(TAggregatorTest, DestructionReleasesEachOnceInIdentifierOrder) {
  auto* aggregator = new TAggregator<IUnknown>;
  // Aggregated out of order; released in GUID order.
  aggregator->Aggregate(kThird, new CProbe(&log, 3));
  aggregator->Aggregate(kFirst, new CProbe(&log, 1));
  aggregator->Aggregate(kSecond, new CProbe(&log, 2));
  // Each probe's creator reference was handed over; give it up through the
  // aggregator's lookups.
  for (const GUID& id : {kFirst, kSecond, kThird}) {
    void* out = nullptr;
    ASSERT_EQ(0, aggregator->QueryInterface(id, &out));
    // The lookup added nothing, so this takes the creator's reference and leaves each probe at 1,
    // held by its entry.
    static_cast<IUnknown*>(out)->Release();
  }
  // Drops the three entries logged by the loop above, so that what follows comes from the
  // aggregator alone.
  log.releases.clear();

  EXPECT_EQ(0, aggregator->Release());
  EXPECT_EQ((std::vector<int>{1, 2, 3}), log.releases);
  EXPECT_EQ(3, log.destroyed);
}

// A null entry still counts as known: the lookup returns 0 with a null pointer, whereas an unknown
// identifier gives -1004. Replacing a probe with null releases it, and destroying the aggregator
// must pass over the empty entry.
TEST_F(TAggregatorTest, NullEntryAnswersZeroWithNullAndIsSkipped) {
  auto* aggregator = new TAggregator<IUnknown>;
  CProbe* probe = new CProbe(&log, 1);
  aggregator->Aggregate(kFirst, probe);
  aggregator->Aggregate(kFirst, nullptr);  // releases the probe's entry
  EXPECT_EQ(1, CountOf(probe));
  void* out = &log;
  EXPECT_EQ(0, aggregator->QueryInterface(kFirst, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0, aggregator->Release());
  EXPECT_EQ(0, probe->Release());
}

TEST(TInterfacePtrTest, AdoptsWithoutAddingAndReleasesOnDestruction) {
  ProbeLog log;
  CProbe* probe = new CProbe(&log, 1);
  {
    TInterfacePtr<CProbe> holder(probe);
    EXPECT_EQ(probe, holder.get());
    EXPECT_EQ(1, holder->Value());
    // A count of 1 shows that the constructor took over the creator's reference; one that added
    // its own would give 2 and leave the probe alive after the scope.
    EXPECT_EQ(1, CountOf(probe));
  }
  EXPECT_EQ(1, log.destroyed);
}

TEST(TInterfacePtrTest, ResetWithHeldPointerReleasesNothing) {
  ProbeLog log;
  TInterfacePtr<CProbe> holder(new CProbe(&log, 1));
  holder.reset(holder.get());
  // Checked before CountOf, whose own Release would fill the log. Had reset released the held
  // pointer, the count would have reached 0 and the holder would point to a deleted object.
  EXPECT_TRUE(log.releases.empty());
  EXPECT_EQ(0, log.destroyed);
  EXPECT_EQ(1, CountOf(holder.get()));
}

TEST(TInterfacePtrTest, ResetWithAnotherReleasesOldOnceAndAdoptsNew) {
  ProbeLog log;
  CProbe* first = new CProbe(&log, 1);
  CProbe* second = new CProbe(&log, 2);
  TInterfacePtr<CProbe> holder(first);
  holder.reset(second);
  // Only the old probe has been released so far; the CountOf call below would add a 2 to the list.
  EXPECT_EQ((std::vector<int>{1}), log.releases);
  EXPECT_EQ(1, log.destroyed);
  EXPECT_EQ(1, CountOf(second));
  holder.reset();
  EXPECT_EQ(2, log.destroyed);
  EXPECT_EQ(nullptr, holder.get());
}

TEST(TInterfacePtrTest, ReleaseHandsTheReferenceOver) {
  ProbeLog log;
  CProbe* probe = new CProbe(&log, 1);
  {
    TInterfacePtr<CProbe> holder(probe);
    // Lower-case release empties the holder without touching the count, so the end of the scope
    // releases nothing and the caller owes the final Release.
    EXPECT_EQ(probe, holder.release());
    EXPECT_EQ(nullptr, holder.get());
  }
  EXPECT_TRUE(log.releases.empty());
  EXPECT_EQ(0, probe->Release());
  EXPECT_EQ(1, log.destroyed);
}

TEST(TInterfacePtrTest, MoveTransfersTheOneReference) {
  ProbeLog log;
  TInterfacePtr<CProbe> a(new CProbe(&log, 1));
  TInterfacePtr<CProbe> b(std::move(a));
  EXPECT_EQ(nullptr, a.get());
  EXPECT_EQ(1, CountOf(b.get()));
  TInterfacePtr<CProbe> c(new CProbe(&log, 2));
  c = std::move(b);  // c's old object goes, the moved one stays alive
  // The destroyed object is probe 2, which c held before; the value 1 below shows that c now owns
  // the probe moved from a through b.
  EXPECT_EQ(1, log.destroyed);
  EXPECT_EQ(1, c->Value());
  c.reset();
  EXPECT_EQ(2, log.destroyed);
}

}  // namespace interfaces_test
