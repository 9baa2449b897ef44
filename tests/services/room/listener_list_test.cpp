#include "services/room/listener_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using verdalis::services::ListenerList;

// A listener that records its name when notified and may change the list from inside the notification.
struct Recorder {
    std::string name;
    std::vector<std::string>* heard = nullptr;
    std::function<void()> onNotified;
};

void notifyAll(ListenerList<Recorder>& list) {
    list.notify([](Recorder& r) {
        r.heard->push_back(r.name);
        if (r.onNotified) r.onNotified();
    });
}

TEST(ListenerList, NotifiesInOrderOnceEachAndNotAfterRemoval) {
    std::vector<std::string> heard;
    Recorder a{"a", &heard, {}}, b{"b", &heard, {}};
    ListenerList<Recorder> list;
    list.add(&a);
    list.add(&b);
    list.add(&a);
    notifyAll(list);
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "b"}));

    heard.clear();
    list.remove(&a);
    notifyAll(list);
    EXPECT_EQ(heard, (std::vector<std::string>{"b"}));

    heard.clear();
    list.clear();
    notifyAll(list);
    EXPECT_TRUE(heard.empty());
}

// Game code removes listeners (or destroys the client, which clears the list) from inside a callback: a
// listener removed before its turn is skipped, one added meanwhile waits for the next notification.
TEST(ListenerList, ChangesFromInsideANotificationApplyToLaterTurns) {
    std::vector<std::string> heard;
    Recorder a{"a", &heard, {}}, b{"b", &heard, {}}, c{"c", &heard, {}}, d{"d", &heard, {}};
    ListenerList<Recorder> list;
    a.onNotified = [&] {
        list.remove(&a);
        list.remove(&b);
        list.add(&d);
    };
    list.add(&a);
    list.add(&b);
    list.add(&c);
    notifyAll(list);
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "c"}));

    heard.clear();
    notifyAll(list);
    EXPECT_EQ(heard, (std::vector<std::string>{"c", "d"}));

    heard.clear();
    c.onNotified = [&] { list.clear(); };
    notifyAll(list);
    EXPECT_EQ(heard, (std::vector<std::string>{"c"}));
}

}  // namespace
