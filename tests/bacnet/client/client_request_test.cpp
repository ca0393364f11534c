/*
 * These tests drive the client request layer through the ClientStack fixture. Each test calls a
 * client_* entry point and moves the stack on with step, seconds or advance. It then collects what
 * left with take or take_hex and checks the APDU octets, the destinations, and the Ended record
 * that the completion callback fills in. They cover how the invoke id and the max-APDU code are
 * chosen, the 10-second parking of requests to devices without a binding, and the
 * communication-control states. They also cover how confirmed and unconfirmed notifications queue
 * per recipient, replace older states, and keep their order when acknowledgements come back.
 */
#include "bacnet/codec/codec_alarm_services.h"
#include "bacnet/codec/codec_cov_services.h"
#include "bacnet/codec/codec_device_services.h"
#include "client_fixture.h"

#include <gmock/gmock.h>

using namespace clienttest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Records what the completion callback delivered. success starts at -1 so that "never called"
// differs from a reported failure (0). calls counts deliveries so that a second, unwanted
// completion shows up.
struct Ended {
  int success = -1;
  ClientResult result;
  int calls = 0;
};

// Completion callback with the client API's signature. user_data must point to an Ended that still
// exists when the transaction ends, which can be as late as stack shutdown.
void ended(void* user_data, int success, const BACnetAddress&, const ClientResult& result)
{
  auto* e = static_cast<Ended*>(user_data);
  e->success = success;
  e->result = result;
  ++e->calls;
}

// Builds the read used throughout. For instance 1234 it encodes, after the header, as 0C (service
// choice 12), then 0C 02 00 04 D2 (context tag 0, object id (8<<22)|1234 = 0x020004D2), then 19 4D
// (context tag 1, property 77).
ReadPropertyRequest object_name_of(uint32_t device)
{
  ReadPropertyRequest r;
  r.object = {8, device};
  r.property = 77;
  return r;
}

// The Confirmed-Request header that the client transactions put in front of the data.
std::string confirmed(uint8_t code, uint8_t invoke, const std::string& rest)
{
  char head[16];
  // The second octet joins 0x40 with the max-APDU code in its low nibble, so code 3 with invoke id
  // 7 gives "02 43 07 ". The result is at most nine characters plus NUL, well within the 16-octet
  // buffer.
  std::snprintf(head, sizeof head, "02 %02X %02X ", 0x40 | code, invoke);
  return head + rest;
}

// The callback record outlives the test body: shutting the stack down ends what is left.
class ClientRequestLayer : public ClientStack {
protected:
  Ended e;
};

// Draws ids until it gets 255, capped at 256 draws so that a counter that never reaches 255 cannot
// hang the test. The next two draws must then be 0 and 1, showing the counter wraps modulo 256.
TEST_F(ClientRequestLayer, InvokeIdAfter255Is0)
{
  int steps = 0;
  while (client_next_invoke_id() != 255 && steps < 256)
    ++steps;
  EXPECT_EQ(client_next_invoke_id(), 0);
  EXPECT_EQ(client_next_invoke_id(), 1);
}

TEST_F(ClientRequestLayer, InitClampsTimeoutAndRetries)
{
  // Out-of-range values are clamped, not refused: retries -5 becomes 0 and timeout 100000 becomes
  // 30000, while 12 and 1000 below become 10 and 3000.
  client_init(nullptr, -5, 100000);
  EXPECT_EQ(client_get_apdu_retries(), 0);
  EXPECT_EQ(client_get_apdu_timeout(), 30000);
  client_init(nullptr, 12, 1000);
  EXPECT_EQ(client_get_apdu_retries(), 10);
  EXPECT_EQ(client_get_apdu_timeout(), 3000);
}

TEST_F(ClientRequestLayer, ExplicitAddressGoesWithCode3AndTheCounter)
{
  ReadPropertyRequest r = object_name_of(1234);
  // The id drawn here is spent, so the request carries the following one, invoke+1, cast to
  // uint8_t so that 255 wraps to 0 as the client's counter does.
  uint8_t invoke = client_next_invoke_id();
  ASSERT_EQ(client_read_property(ended, &e, -1, &peer, &r), 0);
  step();
  std::vector<Frame> frames = take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].destination, peer);
  // A request to an explicit address goes with max-APDU code 3 (second octet 0x43).
  EXPECT_EQ(hex(frames[0].apdu), confirmed(3, uint8_t(invoke + 1), "0C 0C 02 00 04 D2 19 4D"));
}

TEST_F(ClientRequestLayer, BoundDeviceGivesItsCodeAndUseCountAsInvokeId)
{
  // The binding records 1024 octets, which is why the request below uses code 4 instead of the
  // explicit-address code 3.
  i_am(1234, peer, 1024);
  take();
  DeviceBinding before;
  // The binding's use_count is read before the request because the invoke id sent equals this
  // value truncated to 8 bits.
  ASSERT_EQ(address_binding_get_device(1234, &before), 0);
  ReadPropertyRequest r = object_name_of(1234);
  ASSERT_EQ(client_read_property(ended, &e, 1234, nullptr, &r), 0);
  step();
  std::vector<Frame> frames = take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].destination, peer);
  EXPECT_EQ(hex(frames[0].apdu), confirmed(4, uint8_t(before.use_count), "0C 0C 02 00 04 D2 19 4D"));
}

TEST_F(ClientRequestLayer, DeviceManagementRequestsCarryTheirParameters)
{
  DeviceCommunicationControlRequest dcc;
  dcc.duration = 5;
  dcc.enable_disable = 1;  // disable
  ASSERT_EQ(client_send_confirmed(ended, &e, -1, &peer, 17, &dcc), 0);
  step();
  std::vector<Frame> frames = take();
  ASSERT_EQ(frames.size(), 1u);
  // Service choice 17, then [0] 5 minutes and [1] disable; no password is sent.
  ASSERT_GE(frames[0].apdu.size(), 4u);
  // subspan(3) skips the three header octets so only the service choice and parameters are
  // compared; the ASSERT_GE above keeps subspan in range.
  EXPECT_EQ(hex(std::span<const uint8_t>(frames[0].apdu).subspan(3)), "11 09 05 19 01");
}

TEST_F(ClientRequestLayer, TerminalServicesAreRefusedAndServicesWithoutParametersGoEmpty)
{
  // Service choices 21, 22 and 23 are refused with -1 before anything is queued.
  for (uint8_t choice : {21, 22, 23})
    EXPECT_EQ(client_send_confirmed(ended, &e, -1, &peer, choice, nullptr), -1) << int(choice);
  EXPECT_EQ(client_send_confirmed(ended, &e, -1, &peer, 27, nullptr), 0);
  step();
  std::vector<Frame> frames = take();
  ASSERT_EQ(frames.size(), 1u);
  // Four octets means the three header octets plus the service choice, with no parameter bytes
  // after a null parameter pointer.
  ASSERT_EQ(frames[0].apdu.size(), 4u);
  EXPECT_EQ(frames[0].apdu[3], 27);
  // Sending does not fire the completion callback; it runs only when the transaction ends.
  EXPECT_EQ(e.calls, 0);
}

TEST_F(ClientRequestLayer, ParkedRequestGoesOutOnceTheDeviceIsBound)
{
  ReadPropertyRequest r = object_name_of(1234);
  ASSERT_EQ(client_read_property(ended, &e, 1234, nullptr, &r), 0);
  // No binding exists for 1234, so the request is parked instead of sent.
  EXPECT_EQ(client_parked_count(), 1u);
  step();
  // Only the Who-Is that looks for the device goes out; the request waits.
  for (const Frame& f : take())
    EXPECT_EQ(f.apdu[0], 0x10);

  i_am(1234, peer);
  testing::internal::CaptureStdout();
  seconds(1);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(client_parked_count(), 0u);
  step();
  bool request_seen = false;
  for (const Frame& f : take())
    if (!f.apdu.empty() && f.apdu[0] == 0x02) {
      request_seen = true;
      EXPECT_EQ(f.destination, peer);
      EXPECT_EQ(f.apdu[1], 0x43);  // parked requests go with 480 octets
      EXPECT_EQ(f.apdu[3], 12);
    }
  EXPECT_TRUE(request_seen);
  // Because the device was bound within the first second, no countdown line was printed at all.
  EXPECT_EQ(printed, "");
  EXPECT_EQ(e.calls, 0);
}

TEST_F(ClientRequestLayer, ParkedRequestOfADeviceThatNeverAnswersFailsAfterTenSeconds)
{
  ReadPropertyRequest r = object_name_of(999);
  ASSERT_EQ(client_read_property(ended, &e, 999, nullptr, &r), 0);
  testing::internal::CaptureStdout();
  // After nine of the ten seconds the request is still parked with no callback; the tenth second
  // ends it.
  seconds(9);
  EXPECT_EQ(e.calls, 0);
  seconds(1);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(e.calls, 1);
  EXPECT_EQ(e.success, 0);
  // A timed-out parked request reports failure with no result payload.
  EXPECT_FALSE(e.result.present);
  std::string expected;
  // One line per second, counting down from 10 to 1 with the device instance in the text.
  for (int countdown = 10; countdown >= 1; --countdown)
    expected += "waitPDU Device 999 wait: " + std::to_string(countdown) + "\n";
  EXPECT_EQ(printed, expected);
  // Only the locating Who-Is went out: nothing was sent to an empty address in its place.
  for (const Frame& f : take())
    EXPECT_EQ(f.apdu[0], 0x10) << hex(f.apdu);
  EXPECT_EQ(client_parked_count(), 0u);
}

TEST_F(ClientRequestLayer, ParkedRequestEndsAsFailedWhenTheStackStops)
{
  ReadPropertyRequest r = object_name_of(999);
  ASSERT_EQ(client_read_property(ended, &e, 999, nullptr, &r), 0);
  ASSERT_EQ(client_parked_count(), 1u);
  // Stopping the modules ends every parked request synchronously, each with one failing callback.
  stack_modules_stop(kModules);
  EXPECT_EQ(e.calls, 1);
  EXPECT_EQ(e.success, 0);
  EXPECT_EQ(client_parked_count(), 0u);
}

// Collects each text the client logs; tests clear it just before the call whose message they
// check.
std::vector<std::string> g_logged;
void log_to_test(int, const char* text) { g_logged.push_back(text); }

// The client's own calls to unbound devices, after thirty recipients named by device instance
// that never answer were owed a notification each: those wait in their own queues.
TEST_F(ClientRequestLayer, TwentyFirstParkedRequestIsRefused)
{
  DriverContext logged;
  logged.log = log_to_test;
  client_init(&logged, 3, 3000);
  EventNotificationRequest event;
  // Thirty event notifications to devices 3000..3029 without an address are accepted, yet the
  // twenty reads below still find all their parked places free.
  for (int32_t recipient = 3000; recipient < 3030; ++recipient)
    ASSERT_EQ(client_confirmed_event_notification(nullptr, nullptr, recipient, nullptr, &event), 0);
  ReadPropertyRequest r = object_name_of(1234);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(client_read_property(nullptr, nullptr, 1000 + i, nullptr, &r), 0);
  g_logged.clear();
  // With twenty reads parked, the twenty-first is refused, the count stays at 20, and exactly one
  // log line explains the drop.
  EXPECT_EQ(client_read_property(nullptr, nullptr, 2000, nullptr, &r), -1);
  EXPECT_EQ(client_parked_count(), 20u);
  EXPECT_THAT(g_logged, ElementsAre("Request dropped: every parked place is taken"));
}

TEST_F(ClientRequestLayer, NegativeDeviceWithoutAddressIsRefusedAtOnce)
{
  ReadPropertyRequest r = object_name_of(1234);
  // Device -1 with no address leaves nothing to look up, so the call fails at once and parks
  // nothing.
  EXPECT_EQ(client_read_property(nullptr, nullptr, -1, nullptr, &r), -1);
  EXPECT_EQ(client_parked_count(), 0u);
}

TEST_F(ClientRequestLayer, InitiationDisabledLetsOnlyIAmOut)
{
  IAmRequest iam;
  iam.device = {8, kOwn};
  WhoIsRequest whois;
  client_set_communication_state(kCommunicationInitiationDisabled);
  // With initiation disabled, I-Am still goes out while Who-Is and a confirmed read are refused.
  // Only the I-Am frame is counted after the step.
  EXPECT_EQ(client_send_i_am(-1, -1, &iam), 0);
  EXPECT_EQ(client_who_is(-1, -1, &whois), -1);
  ReadPropertyRequest r = object_name_of(1234);
  EXPECT_EQ(client_read_property(nullptr, nullptr, -1, &peer, &r), -1);
  step();
  EXPECT_EQ(take().size(), 1u);
  client_set_communication_state(kCommunicationDisabled);
  // Fully disabled communication refuses even I-Am.
  EXPECT_EQ(client_send_i_am(-1, -1, &iam), -1);
}

TEST_F(ClientRequestLayer, WhoIsGoesOutAsGlobalBroadcast)
{
  WhoIsRequest whois;
  whois.low_limit = 5;
  whois.high_limit = 10;
  ASSERT_EQ(client_who_is(-1, -1, &whois), 0);
  step();
  std::vector<Frame> frames = take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].broadcast());
  // 10 is Unconfirmed-Request and 08 is Who-Is. Then 09 05 is context tag 0 with low limit 5, and
  // 19 0A is context tag 1 with high limit 10.
  EXPECT_EQ(hex(frames[0].apdu), "10 08 09 05 19 0A");
}

TEST_F(ClientRequestLayer, UnconfirmedToADeviceWithoutAddressIsRefused)
{
  IHaveRequest ihave;
  ihave.device = {8, kOwn};
  ihave.object = {2, 1};
  ihave.object_name = "x";
  // With no binding for 1234 the I-Have is refused instead of parked; after i_am binds the device,
  // the same call succeeds and goes to the peer.
  EXPECT_EQ(client_send_i_have(-1, 1234, &ihave), -1);
  i_am(1234, peer);
  take();
  EXPECT_EQ(client_send_i_have(-1, 1234, &ihave), 0);
  step();
  std::vector<Frame> frames = take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].destination, peer);
  // apdu[1] is the unconfirmed service choice, 1 for I-Have.
  EXPECT_EQ(frames[0].apdu[1], 1);
}

TEST_F(ClientRequestLayer, ParkedUnconfirmedRequestIsDroppedWhenTheCountdownRunsOut)
{
  BACnetDateTime now{{126, 5, 4, 1}, {10, 0, 0, 0}};
  // Device 999 has no binding, so this unconfirmed request is parked and accepted with 0.
  ASSERT_EQ(client_send_unconfirmed(-1, -1, 999, nullptr, SERVICE_UTC_TIME_SYNCHRONIZATION, &now), 0);
  testing::internal::CaptureStdout();
  seconds(10);
  // Stdout is captured only to keep the countdown lines out of the test output.
  testing::internal::GetCapturedStdout();
  for (const Frame& f : take())
    EXPECT_NE(f.apdu[1], SERVICE_UTC_TIME_SYNCHRONIZATION) << hex(f.apdu);
  // When the countdown runs out, the parked unconfirmed request is dropped without being sent.
  EXPECT_EQ(client_parked_count(), 0u);
}

TEST_F(ClientRequestLayer, ConfirmedNotificationsBeyondTheTransactionsWaitAndGoOutInOrder)
{
  // Two hundred at once, each its own process, to a peer that acknowledges every one.
  std::vector<std::string> expected;
  for (uint32_t process = 0; process < 200; ++process) {
    CovNotificationRequest n;
    n.process_id = process;
    n.device = {8, kOwn};
    n.object = {2, 1};
    ASSERT_EQ(client_confirmed_cov_notification(nullptr, nullptr, -1, &peer, &n), 0) << process;
    expected.push_back(hex(encoded(pdu_encode_confirmed_cov_notification_request, n)));
  }
  // Only one notification goes out to a recipient not yet heard from; the other 199 wait.
  EXPECT_EQ(client_waiting_notifications(), 199u);  // one in flight to a recipient not heard from yet
  std::vector<std::string> sent;
  // Each frame is answered at once with a Simple-ACK (0x20, its invoke id, service choice). The
  // loop stops after 200 frames or 400 steps so that a stalled queue fails instead of hanging.
  for (int steps = 0; steps < 400 && sent.size() < 200; ++steps) {
    step();
    for (const Frame& f : take()) {
      ASSERT_GE(f.apdu.size(), 4u);
      EXPECT_EQ(f.apdu[3], SERVICE_CONFIRMED_COV_NOTIFICATION);
      // Comparing from octet 4 skips the header and service choice, so only the encoded parameters
      // must match, in submission order.
      sent.push_back(hex(std::span<const uint8_t>(f.apdu).subspan(4)));
      receive(std::vector<uint8_t>{0x20, f.apdu[2], SERVICE_CONFIRMED_COV_NOTIFICATION}, peer);
    }
    // Waiting notifications never push the number of open client transactions past the table size.
    EXPECT_LE(application_layer_client_count(), kTransactionTableSize);
  }
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(client_waiting_notifications(), 0u);
}

CovNotificationRequest cov_of(uint32_t process, uint32_t time_remaining = 0)
{
  CovNotificationRequest n;
  n.process_id = process;
  n.device = {8, ClientStack::kOwn};
  n.object = {2, 1};
  n.time_remaining = time_remaining;  // tells the states of one subscription apart
  return n;
}

// Sends a confirmed COV notification to an explicit address (device -1). The callback is installed
// only when an Ended record is given.
int owe_cov(const BACnetAddress& to, uint32_t process, uint32_t time_remaining = 0, Ended* end = nullptr)
{
  CovNotificationRequest n = cov_of(process, time_remaining);
  return client_confirmed_cov_notification(end ? ended : nullptr, end, -1, &to, &n);
}

std::string cov_hex(const CovNotificationRequest& n)
{
  // "01 " is the service choice for the confirmed COV notification, matching frames compared from
  // octet 3 on.
  return "01 " + hex(encoded(pdu_encode_confirmed_cov_notification_request, n));
}

TEST_F(ClientRequestLayer, NotificationsWaitForTheirRecipientsBindingUntilTheParkCountdownRunsOut)
{
  DriverContext logged;
  logged.log = log_to_test;
  client_init(&logged, 3, 3000);
  EventNotificationRequest event;
  CovNotificationRequest cov = cov_of(1);
  ASSERT_EQ(client_confirmed_event_notification(nullptr, nullptr, 3000, nullptr, &event), 0);
  ASSERT_EQ(client_unconfirmed_cov_notification(-1, -1, 3000, nullptr, &cov), 0);
  ASSERT_EQ(client_confirmed_event_notification(nullptr, nullptr, 3001, nullptr, &event), 0);
  // Notifications to unbound recipients wait in their own queues and do not count as parked
  // requests.
  EXPECT_EQ(client_parked_count(), 0u);
  g_logged.clear();
  seconds(9);
  i_am(3000, peer);
  step();
  std::vector<std::string> to_peer;
  for (const Frame& f : take())
    if (f.destination == peer)
      to_peer.push_back(hex(std::vector<uint8_t>{f.apdu[0], f.apdu[f.apdu[0] == 0x10 ? 1 : 3]}));
  EXPECT_THAT(to_peer, ElementsAre("02 02", "10 02"));
  seconds(1);
  // Device 3001 never answered, so at the tenth second its notification is dropped with one log
  // line.
  EXPECT_THAT(g_logged, ElementsAre("Confirmed notification dropped: its recipient was not found"));
  EXPECT_EQ(client_waiting_notifications(), 0u);
}

TEST_F(ClientRequestLayer, SilentRecipientsHoldTheirShareWhileALiveOneAndTheClientsOwnCallsGoOut)
{
  DriverContext logged;  // no trace, yet drops are told
  logged.log = log_to_test;
  client_init(&logged, 3, 3000);
  // A recipient that never answers, owed as many as may wait, beside the peer, owed ten.
  const BACnetAddress silent = ip_address(10);
  // One notification goes in flight and kClientWaitingNotifications wait, which fills the silent
  // recipient's queue.
  for (uint32_t process = 0; process < 1 + kClientWaitingNotifications; ++process)
    ASSERT_EQ(owe_cov(silent, process), 0);
  g_logged.clear();
  // The next one is refused with -1 and a log line, instead of pushing out an older one.
  EXPECT_EQ(owe_cov(silent, 99999), -1);
  EXPECT_THAT(g_logged, ElementsAre("Confirmed notification dropped: too many wait for its recipient"));
  std::vector<Ended> live(10);
  for (uint32_t process = 0; process < 10; ++process)
    ASSERT_EQ(owe_cov(peer, process, 0, &live[process]), 0);
  std::size_t to_silent = 0;
  auto run = [&] {
    for (int steps = 0; steps < 20; ++steps) {
      step();
      for (const Frame& f : take())
        f.destination == peer ? receive(std::vector<uint8_t>{0x20, f.apdu[2], f.apdu[3]}, peer) : void(++to_silent);
    }
  };
  run();
  for (const Ended& l : live)
    EXPECT_EQ(l.success, 1);
  // Over twenty steps the silent recipient got a single frame while all ten of the peer's
  // completed.
  EXPECT_EQ(to_silent, 1u);
  // Sixty more take what the silent may; the live one and the client's own read still go out.
  for (uint8_t more = 11; more <= 70; ++more)
    for (uint32_t process = 0; process < kClientNotificationsPerRecipient; ++process)
      ASSERT_EQ(owe_cov(ip_address(more), process), 0);
  for (uint32_t process = 0; process < 10; ++process)
    ASSERT_EQ(owe_cov(peer, process, 1, &live[process]), 0);
  ReadPropertyRequest r = object_name_of(1234);
  ASSERT_EQ(client_read_property(ended, &e, -1, &peer, &r), 0);
  run();
  EXPECT_EQ(e.success, 1);
  for (const Ended& l : live)
    EXPECT_EQ(l.calls, 2);
  // The silent recipients together hold exactly kClientDoubtfulTransactions transactions, and the
  // peer's and the read's went out beside them.
  EXPECT_EQ(application_layer_client_count(), kClientDoubtfulTransactions);
  // An ended subscription's waiting state is dropped; the one in flight may finish.
  std::size_t waiting = client_waiting_notifications();
  // Process 7 of the silent recipient only waited, so forgetting it drops one waiting entry.
  // Process 0 is in flight and is not counted as waiting, so the total falls by one.
  client_forget_cov_subscription(-1, &silent, 7, kOwn, {2, 1});
  client_forget_cov_subscription(-1, &silent, 0, kOwn, {2, 1});
  EXPECT_EQ(client_waiting_notifications(), waiting - 1);
}

// The peer is served at once beside a crowd of silent recipients owed three each (their
// addresses ordered before the peer's) that take every place they may: one that answers with
// its whole share, one that answered before or has just come in a kept place.
enum class Past { None, Answered, AnsweredThenMissedOne };
// One scenario for the parameterised test below.
struct CrowdRow {
  const char* name;
  Past peer;
  uint32_t crowd;
  bool crowd_tried;  // every member's first notification failed before the peer is owed one
  uint32_t owed;     // to the peer then, each for a process of its own
};

// Lets gtest show a row by its name in failure messages.
void PrintTo(const CrowdRow& row, std::ostream* out) { *out << row.name; }

class NextDoubtfulPlace : public ClientStack, public ::testing::WithParamInterface<CrowdRow> {
protected:
  // Four records, more than the largest owed count (2) in the table.
  std::vector<Ended> next{4};  // outlives the test body, as the stack's stop may still end one
};

TEST_P(NextDoubtfulPlace, GoesFirstToWhoAnsweredBeforeThenToTheNewest)
{
  const CrowdRow& row = GetParam();
  // The hook keeps naming the peer, so it stays a known recipient while the clock runs on.
  client_set_naming_hook([](const ClientNameRecipient& name) { name(-1, &peer); });
  auto answer_peer = [&] {
    for (const Frame& f : take())
      if (f.destination == peer)
        receive(std::vector<uint8_t>{0x20, f.apdu[2], 1}, peer);
  };
  if (row.peer != Past::None) {
    ASSERT_EQ(owe_cov(peer, 0), 0);
    step();
    answer_peer();
  }
  if (row.peer == Past::AnsweredThenMissedOne) {
    ASSERT_EQ(owe_cov(peer, 0, 1), 0);
    step();
    take();  // never answered
  }
  for (uint32_t n = 0; n < row.crowd; ++n) {
    BACnetAddress silent = ip_address(0);
    silent.mac[0] = 9;
    // Each crowd member gets its own address from n. For n = 4999 = 0x1387 this gives mac[2] =
    // 0x13 and mac[3] = 0x87, so 5000 members stay distinct.
    silent.mac[2] = uint8_t(n >> 8);
    silent.mac[3] = uint8_t(n);
    for (uint32_t process = 0; process < 3; ++process)  // more than they take
      ASSERT_EQ(owe_cov(silent, process), 0);
  }
  // A silent one holds its place 6 s: every place is taken again in the ninth second.
  seconds(row.crowd_tried ? 30 : 8);
  take();
  for (uint32_t process = 0; process < row.owed; ++process)
    ASSERT_EQ(owe_cov(peer, process, 2, &next[process]), 0);
  // The peer's new notifications must have gone out and been acknowledged within 100 time units of
  // being owed, despite the crowd.
  advance(100);
  answer_peer();
  for (uint32_t process = 0; process < row.owed; ++process)
    EXPECT_EQ(next[process].success, 1) << process;
}

INSTANTIATE_TEST_SUITE_P(Crowds, NextDoubtfulPlace,
                         ::testing::Values(CrowdRow{"NewBeside200ThatFailed", Past::None, 200, true, 1},
                                           CrowdRow{"NewBeside200NotTriedYet", Past::None, 200, false, 1},
                                           CrowdRow{"MissedOneBeside200NotTriedYet", Past::AnsweredThenMissedOne, 200,
                                                    false, 1},
                                           CrowdRow{"AnsweredBeside5000", Past::Answered, 5000, false, 2}),
                         [](const ::testing::TestParamInfo<CrowdRow>& info) { return std::string(info.param.name); });

TEST_F(ClientRequestLayer, AnIdleRecipientIsForgottenOnceNothingNamesIt)
{
  // Static so that the captureless lambda can read it and the test can switch it off later.
  static bool named = true;
  client_set_naming_hook([](const ClientNameRecipient& name) {
    if (named)
      name(-1, &peer);
  });
  ASSERT_EQ(owe_cov(peer, 0), 0);
  step();
  receive(std::vector<uint8_t>{0x20, take().at(0).apdu[2], 1}, peer);
  seconds(3);
  // Three seconds after its acknowledgement the peer is still known, because the hook keeps naming
  // it.
  EXPECT_EQ(client_known_recipients(), 1u);
  named = false;
  seconds(1);
  // One second after the hook stops naming it, the idle recipient is forgotten.
  EXPECT_EQ(client_known_recipients(), 0u);
}

TEST_F(ClientRequestLayer, NewerCovStateReplacesTheWaitingOneAndWaitsForItsOlderInFlight)
{
  // The acknowledgement matters: a recipient that has answered may have its whole share in flight,
  // so the next kClientNotificationsPerRecipient all leave in one step.
  ASSERT_EQ(owe_cov(peer, 0), 0);  // answered: the peer may have its whole share in flight
  step();
  receive(std::vector<uint8_t>{0x20, take().at(0).apdu[2], 1}, peer);
  for (uint32_t process = 1; process <= kClientNotificationsPerRecipient; ++process)
    ASSERT_EQ(owe_cov(peer, process), 0);
  step();
  std::vector<Frame> frames = take();
  ASSERT_EQ(frames.size(), kClientNotificationsPerRecipient);
  Ended replaced;
  // Process 1's transitions of the object its COV subscription monitors: each one is owed.
  EventNotificationRequest offnormal, normal;
  offnormal.process_id = normal.process_id = 1;
  offnormal.device = normal.device = {8, kOwn};
  offnormal.object = normal.object = {2, 1};
  offnormal.to_state = 2;
  ASSERT_EQ(owe_cov(peer, 1, 9), 0);
  ASSERT_EQ(client_confirmed_event_notification(nullptr, nullptr, -1, &peer, &offnormal), 0);
  ASSERT_EQ(client_confirmed_event_notification(nullptr, nullptr, -1, &peer, &normal), 0);
  ASSERT_EQ(owe_cov(peer, 5, 1, &replaced), 0);
  // A newer state for process 5 replaces the waiting state 1, whose callback ends at once with
  // failure. That leaves four waiting: cov(1,9), offnormal, normal and cov(5,2).
  ASSERT_EQ(owe_cov(peer, 5, 2), 0);
  EXPECT_EQ(client_waiting_notifications(), 4u);
  EXPECT_EQ(replaced.calls, 1);
  EXPECT_EQ(replaced.success, 0);
  // Each acknowledgement frees one place: a newer state or transition waits for its older one.
  std::vector<std::string> sent;
  // Frames are acknowledged in this order; frames appended by earlier passes can be acknowledged
  // by later ones. cov(1,9) waits until process 1's frame (index 0) is acknowledged, and normal
  // waits until offnormal has been acknowledged.
  for (std::size_t acked : {1, 2, 0, 4}) {
    receive(std::vector<uint8_t>{0x20, frames[acked].apdu[2], frames[acked].apdu[3]}, peer);
    step();
    for (const Frame& f : take()) {
      sent.push_back(hex(std::span<const uint8_t>(f.apdu).subspan(3)));
      frames.push_back(f);
    }
  }
  auto event_hex = [](const EventNotificationRequest& n) {
    return "02 " + hex(encoded(pdu_encode_event_notification_request, n));
  };
  EXPECT_THAT(sent, ElementsAre(event_hex(offnormal), cov_hex(cov_of(5, 2)), cov_hex(cov_of(1, 9)), event_hex(normal)));
}

TEST_F(ClientRequestLayer, UnconfirmedNotificationsBeyondTheRequestRingWaitAndAllGoOutInOrder)
{
  // A second port whose send queue is full holds up nothing that leaves on the first.
  NetworkPort full;
  full.address = ip_address(1, 2);
  // The second port accepts nothing and reports a queue of 256, so anything routed to it would
  // stay.
  full.send = [](DatalinkPort*, const BACnetAddress&, const BACnetAddress&, std::span<const uint8_t>, uint8_t,
                 uint8_t) { return 0; };
  full.queued = [](DatalinkPort*) { return std::size_t(256); };
  ASSERT_EQ(network_init_port(&full), 0);
  std::vector<std::string> expected, sent;
  for (uint32_t process = 0; process < 301; ++process) {
    // The last is the newest state of the last subscription, which still waits: in its place.
    CovNotificationRequest n = process < 300 ? cov_of(process) : cov_of(299, 7);
    ASSERT_EQ(client_unconfirmed_cov_notification(-1, -1, -1, &peer, &n), 0) << process;
    (process < 300 ? expected.emplace_back()
                   : expected.back()) = "10 02 " + hex(encoded(pdu_encode_unconfirmed_cov_notification_request, n));
  }
  for (int steps = 0; steps < 5; ++steps) {
    step();
    for (const std::string& frame : take_hex())
      sent.push_back(frame);
  }
  // Within five steps all 300 leave on the peer's port in submission order, despite the full
  // second port.
  EXPECT_EQ(sent, expected);
}

TEST_F(ClientRequestLayer, BroadcastIAmCarriesTheMakersVendor)
{
  ASSERT_EQ(client_broadcast_i_am({8, kOwn}, 480, 0), 0);
  step();
  // 10 00 is an unconfirmed I-Am. 22 01 E0 is the max APDU 480 and 91 00 is the segmentation 0.
  // The last item, 22 05 89, is the vendor identifier, which this call does not pass.
  EXPECT_THAT(take_hex(), ElementsAre("10 00 C4 02 00 12 67 22 01 E0 91 00 22 05 89"));
}

}  // namespace
