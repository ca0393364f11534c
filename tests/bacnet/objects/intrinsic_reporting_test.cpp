/*
 * Tests intrinsic reporting in the object database on a manual clock. Each test builds a
 * Notification Class and reporting objects through the ReportingTest helpers, sets present values
 * or reliabilities, and advances time with tick(). It then checks the event state, the
 * notifications that events() collected, the acknowledged-transition bits, the status flags and
 * the time stamps. fresh_table() empties the table between table-driven cases, so each case can
 * create the same instances again.
 */
#include "reporting_test_util.h"

#include "bacnet/objects/object_database.h"
#include "bacnet/objects/object_lists.h"

#include <set>
#include <string>

using namespace objtest;

namespace {

// Device instance of the class's recipient: notifications must name it, and event_name_recipients
// reports it as "77".
constexpr uint32_t kRecipient = 77;

// Fixture whose alarm_input() builds the analog input that most tests reuse; state() and acked()
// read back the results.
class IntrinsicReporting : public ReportingTest {
protected:
  // Analog Input 1 as the scenario has it: high limit 50, low limit 0, deadband 2, time delay
  // 3, both limits and every transition enabled, Notification Class 10 with one recipient.
  ObjectRecord* alarm_input(std::vector<uint8_t> ack = {1, 1, 1}, std::vector<uint8_t> days = {1, 1, 1, 1, 1, 1, 1})
  {
    // Priorities and ack bits are per transition in the order to-offnormal, to-fault, to-normal.
    // The first test finds priority 100 on the to-high-limit event and 50 on the return to normal.
    // The recipient uses process 5 and confirmed notifications.
    notification_class(10, {100, 200, 50}, ack, {destination(kRecipient, 5, true, days)});
    ObjectRecord* ai = create(OBJECT_ANALOG_INPUT, 1);
    *object_real(ai, PROP_HIGH_LIMIT) = 50;
    *object_real(ai, PROP_LOW_LIMIT) = 0;
    *object_real(ai, PROP_DEADBAND) = 2;
    *object_word(ai, PROP_TIME_DELAY) = 3;
    *object_word(ai, PROP_RELIABILITY) = 0;
    // Both limits are enabled by default; the table-driven test overwrites these bits per case.
    set_bits_field(ai, PROP_LIMIT_ENABLE, {1, 1});
    set_bits_field(ai, PROP_EVENT_ENABLE, {1, 1, 1});
    return ai;
  }
  // Event states as the tests use them: 0 normal, 1 fault, 2 offnormal, 3 high limit, 4 low limit.
  static uint32_t state(ObjectRecord* r) { return *object_word(r, PROP_EVENT_STATE); }
  static std::vector<uint8_t> acked(ObjectRecord* r) { return bits_vector(*object_bits(r, PROP_ACKED_TRANSITIONS)); }

  // Runs the steps: the present value, then one tick per expected state.
  void run(ObjectRecord* r, const std::vector<std::pair<float, std::vector<uint32_t>>>& steps)
  {
    // Each step sets the value once and then ticks once per listed state. For example, {51, {0, 0,
    // 0, 3}} with time delay 3 stays normal for three ticks and reaches high limit on the fourth.
    for (const auto& [value, states] : steps) {
      *object_real(r, PROP_PRESENT_VALUE) = value;
      for (std::size_t i = 0; i < states.size(); ++i) {
        tick();
        // The message names the value and the 1-based second, so a failure shows where the delay
        // went wrong.
        ASSERT_EQ(state(r), states[i]) << "value " << value << ", second " << i + 1;
      }
    }
  }
};

TEST_F(IntrinsicReporting, LimitsAreReportedAfterTheTimeDelayAndLeftBeyondTheDeadband)
{
  ObjectRecord* ai = alarm_input();
  // 51 is above the limit of 50 and reports after the delay. 49 is below the limit but not below
  // 50 - 2 = 48, so the state holds for all five ticks. 47.9 is beyond the deadband and returns to
  // normal on the fourth tick.
  run(ai, {{51.0f, {0, 0, 0, 3}}, {49.0f, {3, 3, 3, 3, 3}}, {47.9f, {3, 3, 3, 0}}});
  std::vector<Sent> e = events();
  ASSERT_EQ(e.size(), 2u);
  // Out of range: the value, the deadband and the limit; back to normal with the limit left.
  EXPECT_EQ((std::vector<float>{e[0].reals[0], e[0].reals[1], e[0].reals[2], e[1].reals[0], e[1].reals[2]}),
            (std::vector<float>{51, 2, 50, 47.9f, 50}));
  EXPECT_EQ((std::vector<uint32_t>{e[0].from, e[0].to, e[0].choice, e[0].priority, e[1].from, e[1].to, e[1].priority}),
            (std::vector<uint32_t>{0, 3, 5, 100, 3, 0, 50}));
  EXPECT_EQ((std::vector<uint32_t>{uint32_t(e[0].device), e[0].process, e[0].confirmed, e[0].ack_required,
                                   e[0].initiating.instance}),
            (std::vector<uint32_t>{kRecipient, 5, 1, 1, kOwner}));
  EXPECT_EQ(e[0].status, (std::vector<uint8_t>{1, 0, 0, 0}));
  // Both transitions wait for their acknowledgment; each stamped its event time stamp.
  EXPECT_EQ(acked(ai), (std::vector<uint8_t>{0, 1, 0}));
  // Element 0 (to-offnormal) carries the stamp taken at noon; element 1 (to-fault) was never
  // stamped and keeps hour 255.
  const BACnetValueArray& stamps = array_of(*object_value(ai, PROP_EVENT_TIME_STAMPS));
  EXPECT_EQ(value_record<BACnetTimeStamp>(&stamps.elements[0])->datetime.time.hour, 12);
  EXPECT_EQ(value_record<BACnetTimeStamp>(&stamps.elements[1])->datetime.time.hour, 255);
  // A jump from above the high limit to below the low limit passes through normal.
  *object_real(ai, PROP_LOW_LIMIT) = 20;
  *object_word(ai, PROP_TIME_DELAY) = 0;
  // With delay 0, 60 reports high limit on the first tick. 10 goes to normal on the next tick and
  // to low limit on the one after, which adds three events to the earlier two.
  run(ai, {{60.0f, {3}}, {10.0f, {0, 4}}});
  e = events();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ((std::vector<uint32_t>{e[3].from, e[3].to, e[4].from, e[4].to}), (std::vector<uint32_t>{3, 0, 0, 4}));
  // The low-limit event reports the new low limit, 20, as its limit.
  EXPECT_FLOAT_EQ(e[4].reals[2], 20.0f);
}

TEST_F(IntrinsicReporting, TransitionsFollowEnablesLimitsReliabilityAndTheClass)
{
  struct Case {
    const char* name;
    std::vector<uint8_t> limits, ack;
    float value;
    uint32_t reliability;
    std::vector<uint32_t> states;  // after each tick
    std::size_t notifications;
    std::vector<uint8_t> acked;
    std::vector<uint8_t> status;
  };
  // "fault at once": reliability 8 puts the object in fault on the first tick, without the delay.
  // The fault transition then waits for its ack, and the status shows in-alarm and fault. "no ack
  // required": ack bits {0, 0, 0} still send the notification but leave every transition
  // acknowledged.
  const std::vector<Case> cases = {
      {"high limit disabled", {1, 0}, {1, 1, 1}, 60, 0, {0, 0, 0, 3}, 0, {1, 1, 1}, {1, 0, 0, 0}},
      {"fault at once", {1, 1}, {1, 1, 1}, 10, 8, {1}, 1, {1, 0, 1}, {1, 1, 0, 0}},
      {"no ack required", {1, 1}, {0, 0, 0}, 60, 0, {0, 0, 0, 3}, 1, {1, 1, 1}, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is emptied so that alarm_input can create Notification Class 10 and AI 1 again.
    fresh_table();
    ObjectRecord* ai = alarm_input(c.ack);
    set_bits_field(ai, PROP_LIMIT_ENABLE, c.limits);
    *object_real(ai, PROP_PRESENT_VALUE) = c.value;
    *object_word(ai, PROP_RELIABILITY) = c.reliability;
    for (uint32_t expected : c.states) {
      tick();
      EXPECT_EQ(state(ai), expected);
    }
    EXPECT_EQ(events().size(), c.notifications);
    EXPECT_EQ(acked(ai), c.acked);
    EXPECT_EQ(bits_vector(*object_bits(ai, PROP_STATUS_FLAGS)), c.status);
  }
}

TEST_F(IntrinsicReporting, RecipientsAreFilteredByDayTimeAndTransition)
{
  struct Case {
    uint32_t wall;
    std::vector<uint8_t> days, transitions;
    BACnetTime from, to;
    std::size_t received;
  };
  const BACnetTime any{255, 255, 255, 255};
  // The cases are, in order: weekdays only, on a Monday; the same on a Saturday; the to-offnormal
  // transition masked off; a window from 8:00 to 17:00 around noon; and a window from 13:00 that
  // noon misses.
  const std::vector<Case> cases = {
      {kMondayNoon, {1, 1, 1, 1, 1, 0, 0}, {1, 1, 1}, any, any, 1},
      {kSaturdayNoon, {1, 1, 1, 1, 1, 0, 0}, {1, 1, 1}, any, any, 0},
      {kMondayNoon, {1, 1, 1, 1, 1, 1, 1}, {0, 1, 1}, any, any, 0},
      {kMondayNoon, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1}, {8, 0, 0, 0}, {17, 0, 0, 0}, 1},
      {kMondayNoon, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1}, {13, 0, 0, 0}, {17, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    fresh_table();
    clock.set_wall(c.wall);
    notification_class(10, {1, 2, 3}, {1, 1, 1}, {destination(kRecipient, 5, false, c.days, c.transitions, c.from, c.to)});
    ObjectRecord* bv = create(OBJECT_BINARY_VALUE, 1);
    set_bits_field(bv, PROP_EVENT_ENABLE, {1, 1, 1});
    *object_word(bv, PROP_TIME_DELAY) = 0;
    *object_word(bv, PROP_ALARM_VALUE) = 1;
    *object_word(bv, PROP_RELINQUISH_DEFAULT) = 1;
    // The relinquish default equals the alarm value, and with zero delay one tick must bring
    // offnormal (2).
    tick();
    EXPECT_EQ(state(bv), 2u);
    EXPECT_EQ(events().size(), c.received) << "case wall " << c.wall << " from " << int(c.from.hour);
  }
}

TEST_F(IntrinsicReporting, AnAcknowledgmentIsNotifiedToTheOpenDestinationsOnly)
{
  ObjectRecord* ai = alarm_input({1, 1, 1}, {1, 1, 1, 1, 1, 0, 0});
  *object_word(ai, PROP_TIME_DELAY) = 0;
  run(ai, {{60.0f, {3}}});
  // The test acknowledges the to-offnormal transition by writing the engine state directly: it
  // records state 3 and marks an ack pending before running the timer.
  ObjectEngineState* engine = object_engine(ai);
  engine->recorded_state[0] = 3;
  engine->pending_ack = 1;
  object_Timer(kOwner, ai, 0);
  std::vector<Sent> e = events();
  ASSERT_EQ(e.size(), 2u);
  // notify 2 is the acknowledgment notification. It carries the to-state and the to-offnormal
  // priority of the high-limit event.
  EXPECT_EQ((std::vector<uint32_t>{e[1].notify, e[1].to, e[1].priority}), (std::vector<uint32_t>{2, 3, 100}));
  EXPECT_EQ(engine->pending_ack, 0u);
  // On Saturday the Destination takes nothing, acknowledgments neither.
  clock.set_wall(kSaturdayNoon);
  // On the same pending ack on a Saturday, the weekday-only destination receives nothing.
  engine->pending_ack = 1;
  object_Timer(kOwner, ai, 0);
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(IntrinsicReporting, ExtraRunsTakeNoTimeOffASubscription)
{
  ObjectRecord* av = create(OBJECT_ANALOG_VALUE, 1);
  OwnedValue two(destination(kRecipient, 3, false));
  value_record<BACnetDestination>(two.get())->lifetime = 2;
  ASSERT_EQ(object_AddListElements(kOwner, OBJECT_ANALOG_VALUE, 1, PROP_COV_SUBSCRIBERS, -1, 0, two.get()), 0);
  // Five extra timer runs inside one second leave the lifetime of 2 untouched; only tick(2)
  // expires the subscription.
  for (int i = 0; i < 5; ++i)
    object_Timer(kOwner, av, 0);
  EXPECT_EQ(value_record<BACnetDestination>(&array_of(*object_value(av, PROP_COV_SUBSCRIBERS)).elements[0])->lifetime,
            2u);
  tick(2);
  EXPECT_EQ(array_of(*object_value(av, PROP_COV_SUBSCRIBERS)).used, 0u);
}

TEST_F(IntrinsicReporting, TheClientLayerIsToldEveryRecipientASubscriptionOrARecipientListNames)
{
  notification_class(10, {1, 2, 3}, {1, 1, 1},
                     {destination(kRecipient, 5, true), destination(kRecipient + 1, 6, false)});
  // A subscriber is addressed by a 6-byte MAC instead of a device (recipient choice 1). The
  // callback then gets the address and reports its fourth byte and its length.
  OwnedValue subscriber(destination(0, 3, true));
  auto* d = value_record<BACnetDestination>(subscriber.get());
  d->recipient.choice = 1;
  const uint8_t mac[6] = {10, 0, 0, 5, 0xBA, 0xC0};
  octetstring_set(&d->recipient.address.mac, mac, 6);
  create(OBJECT_ANALOG_VALUE, 1);
  ASSERT_EQ(object_AddListElements(kOwner, OBJECT_ANALOG_VALUE, 1, PROP_COV_SUBSCRIBERS, -1, 0, subscriber.get()), 0);
  std::multiset<std::string> named;
  event_name_recipients([&](int32_t device, const BACnetAddress* a) {
    named.insert(a ? "address " + std::to_string(a->mac[3]) + " of " + std::to_string(a->mac_len)
                   : std::to_string(device));
  });
  // The class's two device recipients and the subscription's address are each named exactly once.
  EXPECT_EQ(named, (std::multiset<std::string>{"77", "78", "address 5 of 6"}));
}

TEST_F(IntrinsicReporting, BinaryAndMultiStateObjectsReportTheirOwnEvents)
{
  notification_class(10, {1, 2, 3}, {1, 1, 1}, {destination(kRecipient, 5, false)});
  ObjectRecord* bi = create(OBJECT_BINARY_INPUT, 1);
  ObjectRecord* bo = create(OBJECT_BINARY_OUTPUT, 1);
  ObjectRecord* mi = create(OBJECT_MULTI_STATE_INPUT, 1);
  for (ObjectRecord* r : {bi, bo, mi}) {
    set_bits_field(r, PROP_EVENT_ENABLE, {1, 1, 1});
    *object_word(r, PROP_TIME_DELAY) = 0;
    *object_word(r, PROP_RELIABILITY) = 0;
  }
  *object_word(bi, PROP_ALARM_VALUE) = 1;
  *object_word(bi, PROP_PRESENT_VALUE) = 1;
  *object_word(bo, PROP_FEEDBACK_VALUE) = 1;  // the output is inactive: command failure
  // Value 4 is listed as a fault value, and the present value 4 therefore puts the multi-state
  // input in fault (1).
  BACnetValue fault = unsigned_element(4);
  ASSERT_EQ(object_AddListElements(kOwner, OBJECT_MULTI_STATE_INPUT, 1, PROP_FAULT_VALUES, -1, 0, &fault), 0);
  *object_word(mi, PROP_PRESENT_VALUE) = 4;
  tick(3);
  EXPECT_EQ(state(bi), 2u);
  EXPECT_EQ(state(bo), 2u);
  EXPECT_EQ(state(mi), 1u);
  EXPECT_EQ(*object_word(bi, PROP_CHANGE_OF_STATE_COUNT), 1u);
  // The binary input was active for all three ticks and changed state once.
  EXPECT_EQ(*object_word(bi, PROP_ELAPSED_ACTIVE_TIME), 3u);
  // Per object: the binary input sends a change-of-state to state 1, and the binary output sends
  // command failure (event type 3) to offnormal. The multi-state input goes to fault with the
  // class's to-fault priority, 2.
  for (const Sent& e : events()) {
    if (e.object.type == OBJECT_BINARY_INPUT)
      EXPECT_EQ((std::vector<uint32_t>{e.event_type, e.choice, e.new_state.choice, e.new_state.value}),
                (std::vector<uint32_t>{1, 1, 1, 1}));
    else if (e.object.type == OBJECT_BINARY_OUTPUT)
      EXPECT_EQ((std::vector<uint32_t>{e.event_type, e.choice, e.to}), (std::vector<uint32_t>{3, 3, 2}));
    else
      EXPECT_EQ((std::vector<uint32_t>{e.event_type, e.to, e.priority}), (std::vector<uint32_t>{1, 1, 2}));
  }
  EXPECT_EQ(events().size(), 3u);
}

}  // namespace
