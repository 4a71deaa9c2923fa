// The class registry: dialog classes are made by four-character class id
// from a byte stream.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "dialogs/URegistrar.h"
#include "foundation/LDataStream.h"

namespace {

// A class that records what its stream constructor read.
struct Widget {
  static constexpr UInt32 kClassID = 0x77646731;  // 'wdg1'
  explicit Widget(LStream* stream) {
    if (stream != nullptr) *stream >> value;
  }
  SInt32 value = 0;
  virtual ~Widget() = default;
};

// A second class registered under the same id, to show replacement.
struct OtherWidget : Widget {
  explicit OtherWidget(LStream* stream) : Widget(stream) { value += 1000; }
};

struct Failing {
  static constexpr UInt32 kClassID = 0x6661696C;  // 'fail'
  static inline SInt32 sLive = 0;
  explicit Failing(LStream*) : member() { throw std::runtime_error("cannot"); }
  ~Failing() { --sLive; }
  struct Counted {
    Counted() { ++sLive; }
    ~Counted() { --sLive; }
  } member;
};

LDataStream StreamOf(SInt32 value) {
  LDataStream s(4, LStream::kBigEndian);
  s << value;
  s.SetMarker(0, LStream::kFromStart);
  return s;
}

TEST(Registry, MakesRegisteredClassFromTheStreamAtItsMarker) {
  TRegistrar<Widget>::Register();
  LDataStream s = StreamOf(42);
  std::unique_ptr<Widget> w(static_cast<Widget*>(URegistrar::CreateObject('wdg1', &s)));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->value, 42);
  EXPECT_EQ(s.GetMarker(), 4);
}

TEST(Registry, UnregisteredIdAnswersNullAndLeavesTheStream) {
  LDataStream s = StreamOf(7);
  // Ids that nothing in this program registers.
  EXPECT_EQ(URegistrar::CreateObject('nvr1', &s), nullptr);
  EXPECT_EQ(URegistrar::CreateObject('abcd', &s), nullptr);
  EXPECT_EQ(s.GetMarker(), 0);
  EXPECT_FALSE(URegistrar::IsRegistered('abcd'));
}

TEST(Registry, SecondRegistrationReplacesTheFirst) {
  TRegistrar<Widget>::Register();
  URegistrar::RegisterClass(Widget::kClassID, &TRegistrar<OtherWidget>::CreateFromStream);
  LDataStream s = StreamOf(5);
  std::unique_ptr<Widget> w(static_cast<Widget*>(URegistrar::CreateObject('wdg1', &s)));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->value, 1005);
  // Registering the first again puts it back.
  TRegistrar<Widget>::Register();
  LDataStream t = StreamOf(5);
  std::unique_ptr<Widget> v(static_cast<Widget*>(URegistrar::CreateObject('wdg1', &t)));
  EXPECT_EQ(v->value, 5);
}

TEST(Registry, ThrowingConstructorLeavesNothingAndPassesTheException) {
  TRegistrar<Failing>::Register();
  LDataStream s(LStream::kBigEndian);
  EXPECT_THROW(URegistrar::CreateObject('fail', &s), std::runtime_error);
  EXPECT_EQ(Failing::sLive, 0);
}

}  // namespace
