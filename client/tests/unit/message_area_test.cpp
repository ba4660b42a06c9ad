/*
 * Checks the MessageArea queue through its public calls, each test run inside runAsync. A message
 * shown while another is up waits its turn, and a timed message leaves after its duration. Clear
 * drops both the shown message and the waiting ones. A message without a duration stays until its
 * action runs or it is dismissed. Timing checks either poll with waitUntil under a one-second cap
 * or sleep for a fixed span, so they rely on the short durations given here.
 */
#include <gtest/gtest.h>

#include "async_test.h"
#include "core/state/sleep_for.h"
#include "ui/message_area.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;

// Builds a message with a 40 ms default duration; passing std::nullopt gives a message with no
// time limit, as the last test needs.
TransientMessage message(const char* text, std::optional<std::chrono::milliseconds> duration = 40ms) {
  return TransientMessage{.text = QString::fromUtf8(text), .duration = duration};
}

TEST(MessageArea, ShowsMessagesOneAfterAnotherForTheirTime) {
  runAsync([]() -> QCoro::Task<void> {
    MessageArea area;
    area.show(message("first"));
    area.show(message("second"));
    EXPECT_EQ(area.text(), QStringLiteral("first"));
    EXPECT_TRUE(co_await testing::waitUntil([&] { return area.text() == u"second"; }, 1s));
    EXPECT_TRUE(co_await testing::waitUntil([&] { return !area.showing(); }, 1s));
  });
}

TEST(MessageArea, ClearRemovesTheShownAndTheWaitingMessages) {
  runAsync([]() -> QCoro::Task<void> {
    MessageArea area;
    area.show(message("first", 20ms));
    area.show(message("second"));
    area.clear();
    EXPECT_FALSE(area.showing());
    // The first message's timer must not take down a message shown after the clear.
    area.show(message("third", 200ms));
    // 60 ms is past the first message's 20 ms timer but well inside the third's 200 ms, so a stale
    // timer firing would leave the area without "third".
    co_await sleepFor(60ms);
    EXPECT_EQ(area.text(), QStringLiteral("third"));
  });
}

TEST(MessageArea, AMessageWithoutTimeStaysUntilItsActionOrDismissal) {
  runAsync([]() -> QCoro::Task<void> {
    MessageArea area;
    int runs = 0;
    TransientMessage withAction = message("failed", std::nullopt);
    withAction.action = MessageAction{QStringLiteral("Скачать"), [&] { ++runs; }};
    area.show(withAction);
    co_await sleepFor(80ms);
    EXPECT_TRUE(area.persistent());
    EXPECT_EQ(area.actionLabel(), QStringLiteral("Скачать"));
    area.triggerAction();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(area.showing());

    area.show(message("stays", std::nullopt));
    area.dismiss();
    EXPECT_FALSE(area.showing());
  });
}

}  // namespace
}  // namespace qor::client
