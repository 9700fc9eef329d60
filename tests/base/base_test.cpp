/*
 * Checks small base helpers against fixed values and simple properties: a hash, a mutex that
 * remembers an exception, a fake clock, sortable ids, random text and timestamps. The tests share
 * no state and can run in any order. Where time matters the fake clock is moved by hand, so the
 * order of two ids doesn't hang on how fast the test runs. Timestamps are checked in both
 * directions, as text made from milliseconds must read back as the same number.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/clock.h"
#include "base/fnv1a.h"
#include "base/poison_mutex.h"
#include "base/random.h"
#include "base/rfc3339.h"
#include "base/ulid.h"

namespace {

TEST(Fnv1a, KnownVectors) {
  // The hash of no bytes is the 64-bit FNV offset basis, the value hashing starts from.
  EXPECT_EQ(base::hex16(base::fnv1a64("")), "cbf29ce484222325");
  EXPECT_EQ(base::hex16(base::fnv1a64("a")), "af63dc4c8601ec8c");
  EXPECT_EQ(base::hex16(base::fnv1a64("foobar")), "85944171f73967e8");
  // Hashing in parts equals hashing the whole.
  EXPECT_EQ(base::fnv1a64_update(base::fnv1a64("foo"), "bar"), base::fnv1a64("foobar"));
}

TEST(PoisonMutex, ExceptionWhileHeldPoisonsLaterTakers) {
  base::PoisonMutex<int> guarded("corpus lock poisoned", 1);
  {
    auto lock = guarded.lock();
    // lock() gives a result that may hold an error, so the first star opens the result and the
    // second reaches the guarded value.
    ASSERT_TRUE(lock);
    **lock = 2;
  }
  // A normal release, as in the block above, doesn't poison.
  EXPECT_FALSE(guarded.poisoned());
  try {
    auto lock = guarded.lock();
    **lock = 3;
    // Unwinding destroys the lock while the exception is in flight, and that is what poisons the
    // mutex. From then on lock() gives the constructor's sentence instead of a value that may be
    // half changed.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto again = guarded.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "corpus lock poisoned");
}

TEST(PoisonMutex, SerialisesThreads) {
  base::PoisonMutex<int> guarded("poisoned", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // The temporary lock lives until the end of the full expression, so reading, adding and
      // storing happen under one hold. Four threads of 10000 steps must then give exactly 40000.
      for (int i = 0; i < 10000; ++i) ++**guarded.lock();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(**guarded.lock(), 40000);
}

TEST(FakeClock, SleepAdvancesBothClocks) {
  base::FakeClock clock;
  auto wall = clock.wall_now();
  auto steady = clock.steady_now();
  clock.sleep_for(std::chrono::seconds(31));
  EXPECT_EQ(clock.wall_now() - wall, std::chrono::seconds(31));
  EXPECT_EQ(clock.steady_now() - steady, std::chrono::seconds(31));
}

TEST(Ulid, FormAndOrder) {
  unsigned char zeros[10] = {};
  unsigned char ones[10];
  std::fill(std::begin(ones), std::end(ones), 0xFF);
  EXPECT_EQ(base::encode_ulid(0, zeros), "00000000000000000000000000");
  // 26 characters of 5 bits make 130 bits for a 128-bit id, so the first character carries only 3
  // bits and can't exceed 7. That is why the text starting with 8 is refused below.
  EXPECT_EQ(base::encode_ulid(0xFFFFFFFFFFFFULL, ones), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  EXPECT_EQ(base::encode_ulid(1469918176385ULL, zeros).substr(0, 10), "01ARYZ6S41");
  base::FakeClock clock;
  auto a = base::new_ulid(clock);
  // One millisecond changes the leading time part, so the order of a and b doesn't depend on their
  // random tails.
  clock.advance(std::chrono::milliseconds(1));
  auto b = base::new_ulid(clock);
  EXPECT_TRUE(base::is_ulid(a));
  EXPECT_LT(a, b);
  EXPECT_FALSE(base::is_ulid("0000000000000000000000000I"));
  EXPECT_FALSE(base::is_ulid("8ZZZZZZZZZZZZZZZZZZZZZZZZZ"));
}

TEST(Random, AlnumAndHexShapes) {
  auto name = base::random_alnum(6);
  ASSERT_EQ(name.size(), 6u);
  // isalnum is undefined for negative values other than EOF, and a plain char may be negative.
  for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
  auto hex = base::random_hex(32);
  // The argument counts bytes, each written as two digits.
  ASSERT_EQ(hex.size(), 64u);
  for (char c : hex) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  EXPECT_NE(base::random_hex(16), base::random_hex(16));
}

TEST(Rfc3339, FormatsAndReadsBackToTheMillisecond) {
  using namespace std::chrono;
  base::NanoTime t = base::NanoTime(seconds(1'700'000'000)) + nanoseconds(120'000'000);
  // Trailing zeros of the fraction are dropped: 120000000 ns is written as .12, and a whole second
  // gets no fraction.
  EXPECT_EQ(*base::format_rfc3339_utc(t), "2023-11-14T22:13:20.12Z");
  EXPECT_EQ(*base::format_rfc3339_utc(base::NanoTime(seconds(1'700'000'000))), "2023-11-14T22:13:20Z");
  EXPECT_EQ(*base::parse_rfc3339_ms("2023-11-14T22:13:20.12Z"), 1'700'000'000'120);
  EXPECT_EQ(*base::format_utc_date(t), "2023-11-14");
  // One millisecond past the year 9999 would need a five-digit year, so there is no text for it.
  EXPECT_EQ(base::format_rfc3339_utc_ms(253'402'300'800'000LL), std::nullopt);
  // 253402300799999 is 9999-12-31T23:59:59.999Z, far past the nanosecond range.
  for (std::int64_t ms : {0LL, 1LL, 999LL, 1'700'000'000'123LL, -86'400'001LL, 253'402'300'799'999LL}) {
    // The negative value is 1969-12-30T23:59:59.999Z, so times before 1970 must round down to the
    // earlier day, not towards zero.
    auto text = base::format_rfc3339_utc_ms(ms);
    ASSERT_TRUE(text);
    EXPECT_EQ(base::parse_rfc3339_ms(*text), ms) << *text;
  }
}

TEST(Rfc3339, ParsingCases) {
  // The offset is subtracted from the written time: 01:00 at +01:00 is 0, and 00:00 at -00:30 is
  // thirty minutes later in UTC, or 1800000 ms. Digits beyond milliseconds are cut, not rounded,
  // so .9999 gives 999.
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01t00:00:00z", 0},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1970-01-01T00:00:00-00:30", 1'800'000},
      {"1970-01-01T00:00:00.9999Z", 999},
      {"1970-01-01 00:00:00Z", 0},
      {"1970-01-01T00:00:00", std::nullopt},
      {"1970-02-30T00:00:00Z", std::nullopt},
      {"1970-01-01T24:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00.Z", std::nullopt},
      {"1970-01-01T00:00:00Zx", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base::parse_rfc3339_ms(c.text), c.ms) << c.text;
  EXPECT_EQ(base::parse_date_ms("2024-02-29"), 1'709'164'800'000);
  // 2023 is no leap year, so the day is refused rather than moved on to 1 March.
  EXPECT_EQ(base::parse_date_ms("2023-02-29"), std::nullopt);
  EXPECT_EQ(base::parse_date_ms("2024-2-29"), std::nullopt);
}

}  // namespace
