/*
 * Tests for address binding, driven through the ClientStack fixture: locating unknown devices with
 * Who-Is and backing off, dropping silent addresses, local instances and ports without a MAC, the
 * binding list, device scans split into windows, the remote device record's properties, table
 * limits, I-Am queuing and status polls. SetUp starts the binding again with tracing on and a log
 * sink, then registers the in-memory port's address. Time moves through the fixture's clock and
 * seconds() or step(), and sent frames are collected with take(). who_is_sent and status_text turn
 * those frames and the scan status into plain values to compare.
 */
#include "bacnet/client/client_fixture.h"

#include "bacnet/value/owned.h"
#include "bacnet/value/value.h"

#include <gmock/gmock.h>

using namespace clienttest;
using ::testing::ElementsAre;

namespace {

using Value = OwnedValue;

// Each log line is stored as "<level> <text>", so tests can match exact entries such as "6
// Attempting to locate device 1234". SetUp clears it so every test sees only its own lines.
std::vector<std::string> g_log;
void keep_log(int level, const char* text) { g_log.push_back(std::to_string(level) + " " + text); }

// ClientStack supplies the clock, peers, frame capture and helpers such as i_am, seconds, step and
// take; this fixture adds a binding set up with tracing on.
class AddressBinding : public ClientStack {
protected:
  void SetUp() override
  {
    ClientStack::SetUp();
    g_log.clear();
    context.log = keep_log;
    // With the trace option set, the binding writes its locate, status-poll and scan messages to
    // keep_log; the tests on g_log depend on it.
    context.options[kBindingTraceOption] = 1;
    // Again with the trace on; the in-memory port registers its address as a datalink would.
    address_binding_init(&context, kOwn);
    address_binding_add_local_port(5, -1, &own);
  }

  // The limits of every Who-Is sent since the last look, in order.
  std::vector<std::pair<int32_t, int32_t>> who_is_sent()
  {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const Frame& f : take()) {
      if (f.apdu.size() < 2 || f.apdu[0] != 0x10 || f.apdu[1] != 8)
        continue;
      EXPECT_TRUE(f.broadcast());
      // The view begins after the two header octets, so the decoder only sees the Who-Is limits.
      pdu_buffer view = pdu_buffer_view(f.apdu.data() + 2, uint32_t(f.apdu.size() - 2));
      WhoIsRequest r;
      EXPECT_EQ(pdu_decode_who_is_request(&view, &r), 0);
      out.emplace_back(r.low_limit, r.high_limit);
    }
    return out;
  }

  std::string status_text()
  {
    Value v;
    EXPECT_EQ(address_binding_get_scan_status_text(v.get(), 0), 0);
    // Any other tag, or a null text, gives an empty string, so a mismatch shows up as a plain
    // string difference.
    return v->tag == TAG_CHARACTER_STRING && v->payload.text ? v->payload.text : "";
  }

  // SetUp fills in its log sink and options before passing it to address_binding_init.
  DriverContext context;
};

TEST_F(AddressBinding, UnknownDeviceIsLocatedAndGoesOfflineAfter21Seconds)
{
  DeviceBinding d;
  // A device not yet located returns 1 and counts as online with no known address; its Who-Is
  // leaves on the next pass.
  EXPECT_EQ(address_binding_use_device(1234, &d), 1);
  EXPECT_EQ(d.online, 1);
  EXPECT_EQ(d.address_known, 0);
  seconds(1);
  EXPECT_THAT(who_is_sent(), ElementsAre(std::pair(1234, 1234)));
  EXPECT_THAT(g_log, ElementsAre("6 Attempting to locate device 1234"));
  // Twenty seconds after the first request the device is still only being located (1); one second
  // more and the call returns 2.
  seconds(19);
  EXPECT_EQ(address_binding_use_device(1234, &d), 1);
  seconds(1);
  EXPECT_EQ(address_binding_use_device(1234, &d), 2);
}

TEST_F(AddressBinding, LocatingBacksOffTo30And60And120Seconds)
{
  DeviceBinding d;
  address_binding_use_device(1234, &d);
  std::vector<int> sent_at;
  for (int t = 1; t <= 400; ++t) {
    seconds(1);
    if (!who_is_sent().empty())
      sent_at.push_back(t);
  }
  ASSERT_GE(sent_at.size(), 5u);
  std::vector<int> gaps;
  for (std::size_t i = 1; i < 5; ++i)
    gaps.push_back(sent_at[i] - sent_at[i - 1]);
  // A device asked for the first time is looked for at once (the Who-Is leaves with the
  // first pass), then after 30, 60 and 120 seconds of silence.
  EXPECT_EQ(sent_at[0], 1);
  // Measured from the first pass, the gaps are 30, then one second more than 60 and 120, and they
  // stop growing at 121.
  EXPECT_THAT(gaps, ElementsAre(30, 61, 121, 121));
}

TEST_F(AddressBinding, FailedTransactionForgetsTheAddressOnlyAfter31SilentSeconds)
{
  i_am(1234, peer);
  clock.advance_ms(30000);
  // A failed transaction (first argument 0) after 30 silent seconds keeps the address; at 31
  // seconds the same call drops it and marks the device offline.
  EXPECT_EQ(address_binding_heard_from(0, peer), 0);
  DeviceBinding d;
  EXPECT_EQ(address_binding_get_device(1234, &d), 0);
  EXPECT_EQ(d.online, 1);
  EXPECT_EQ(d.address_known, 1);

  clock.advance_ms(1000);
  EXPECT_EQ(address_binding_heard_from(0, peer), 0);
  EXPECT_EQ(address_binding_get_device(1234, &d), 0);
  EXPECT_EQ(d.online, 0);
  EXPECT_EQ(d.address_known, 0);

  // A success from the same address brings the device back online; an address that belongs to no
  // device gives -1.
  EXPECT_EQ(address_binding_heard_from(1, peer), 0);
  EXPECT_EQ(address_binding_get_device(1234, &d), 0);
  EXPECT_EQ(d.online, 1);
  EXPECT_EQ(address_binding_heard_from(1, ip_address(9)), -1);
}

TEST_F(AddressBinding, IAmOfALocalInstanceChangesNothing)
{
  i_am(kOwn, peer);
  DeviceBinding d;
  ASSERT_EQ(address_binding_get_device(kOwn, &d), 0);
  EXPECT_EQ(d.address, own);
  EXPECT_EQ(address_binding_get_local_instance(&peer), -1);
  // Only the own entry exists, so the I-Am added no second address.
  EXPECT_EQ(address_binding_address_count(), 1u);
}

TEST_F(AddressBinding, LocalInstanceByAddress)
{
  i_am(1234, peer);
  // Passing no address asks for the instance of the local port.
  EXPECT_EQ(address_binding_get_local_instance(nullptr), kOwn);
  EXPECT_EQ(address_binding_get_local_instance(&own), kOwn);
  EXPECT_EQ(address_binding_get_local_instance(&peer), -1);
  EXPECT_EQ(address_binding_is_local_device(kOwn), 1);
  EXPECT_EQ(address_binding_is_local_device(1234), 0);
  EXPECT_EQ(address_binding_get_local_network(), 1);
}

TEST_F(AddressBinding, BindingListOfOnePortHoldsTheOwnEntry)
{
  Value list;
  // Index -1 asks for the whole list and index 0 for its length, which is 1 here.
  ASSERT_EQ(address_binding_encode_binding_list(kOwn, list.get(), -1, 0), 0);
  ASSERT_EQ(list->tag, TAG_ADDRESS_BINDING_LIST);
  ASSERT_EQ(list->payload.array->used, 1u);
  auto* b = static_cast<BACnetAddressBinding*>(list->payload.array->elements[0].payload.record);
  EXPECT_EQ(b->device.type, 8u);
  EXPECT_EQ(b->device.instance, uint32_t(kOwn));
  EXPECT_EQ(b->address.network, 1u);
  EXPECT_EQ(hex(std::span(b->address.mac.data, b->address.mac.length)), "0A 00 00 01 BA C0");
  Value count;
  ASSERT_EQ(address_binding_encode_binding_list(kOwn, count.get(), 0, 0), 0);
  EXPECT_EQ(count->payload.unsigned_value, 1u);
  // With the last argument 0xFF, used elsewhere in this file for writes, the call returns 41
  // instead of encoding.
  EXPECT_EQ(address_binding_encode_binding_list(kOwn, count.get(), -1, 0xFF), 41);
}

TEST_F(AddressBinding, ScanRunsItsWindowsAroundTheBoundDevices)
{
  Value on;
  uint8_t yes = 1;
  value_set_boolean(&yes, on.get());
  // Writing true turns the scan on; reading it back with the last argument 0 returns the boolean.
  ASSERT_EQ(address_binding_scan_control(on.get(), 0xFF), 0);
  Value read;
  ASSERT_EQ(address_binding_scan_control(read.get(), 0), 0);
  EXPECT_EQ(read->tag, TAG_BOOLEAN);
  EXPECT_EQ(read->payload.boolean, 1);

  seconds(2);
  // The first window covers every instance below kScanUpperBound.
  EXPECT_THAT(who_is_sent(), ElementsAre(std::pair(0, kScanUpperBound - 1)));
  EXPECT_EQ(status_text(), "Scanning Devices : Low Limit = 0 High Limit = 4194304");
  i_am(100, ip_address(100));
  i_am(5000, ip_address(50));

  // One window per quiet step; the own device (4711) is bound too and splits its window.
  std::vector<std::pair<int32_t, int32_t>> windows;
  // The loop stops once the scan reports kScanDone, or after 30 seconds.
  for (int t = 0; t < 30 && address_binding_scan_window().status != kScanDone; ++t) {
    seconds(1);
    for (auto w : who_is_sent())
      windows.push_back(w);
  }
  // Each bound instance (100, the own 4711, 5000) is left out, splitting the range into four
  // windows.
  EXPECT_THAT(windows, ElementsAre(std::pair(0, 99), std::pair(101, 4710), std::pair(4712, 4999),
                                   std::pair(5001, kScanUpperBound - 1)));
  EXPECT_EQ(status_text(), "Device Scan Done");
  EXPECT_THAT(g_log, testing::Contains("6 Device Discovery finished"));
}

TEST_F(AddressBinding, AnswersDuringAWindowAskItAgainBelowTheNewDevice)
{
  Value on;
  uint8_t yes = 1;
  value_set_boolean(&yes, on.get());
  address_binding_scan_control(on.get(), 0xFF);
  seconds(2);
  // Clears the first full-range Who-Is so the next look sees only the narrowed window.
  who_is_sent();
  i_am(100, ip_address(100));
  seconds(2);
  // The answer from 100 during the first window makes the next one end just below it.
  EXPECT_THAT(who_is_sent(), ElementsAre(std::pair(0, 99)));
  EXPECT_EQ(status_text(), "Scanning Devices : Low Limit = 0 High Limit = 99");
  i_am(50, ip_address(50));  // a late answer to the first window
  seconds(2);
  // A later answer at 50 narrows the window again, to 0..49.
  EXPECT_THAT(who_is_sent(), ElementsAre(std::pair(0, 49)));
}

TEST_F(AddressBinding, RemoteDeviceObjectAnswersFromItsRecord)
{
  i_am(1234, peer);
  Value v;
  // Properties held by the device's record read back with 0, the object identifier giving the
  // remote device type.
  EXPECT_EQ(address_binding_read_device_property(1234, 75, -1, 0, v.get(), 0), 0);
  EXPECT_EQ(v->payload.object_id.type, OBJECT_REMOTE_DEVICE);
  EXPECT_EQ(v->payload.object_id.instance, 1234u);
  EXPECT_EQ(address_binding_read_device_property(1234, 79, -1, 0, v.get(), 0), 0);
  EXPECT_EQ(v->payload.enumerated, 1001u);
  EXPECT_EQ(address_binding_read_device_property(1234, 112, -1, 0, v.get(), 0), 0);
  EXPECT_EQ(v->payload.enumerated, 0u);
  // Clearing the online flag changes the value read as property 112 from 0 to 4.
  address_binding_set_device_flag(1234, kFlagOnline, 0);
  EXPECT_EQ(address_binding_read_device_property(1234, 112, -1, 0, v.get(), 0), 0);
  EXPECT_EQ(v->payload.enumerated, 4u);
  EXPECT_EQ(address_binding_read_device_property(1234, 571, -1, 0, v.get(), 0), 0);
  ASSERT_EQ(v->tag, TAG_ADDRESS);
  EXPECT_EQ(static_cast<BACnetAddressValue*>(v->payload.record)->mac.length, 6u);

  Value vendor;
  // An unsupported property returns 1 with a null value. Of the three refusals only this one logs,
  // so g_log holds a single line.
  EXPECT_EQ(address_binding_read_device_property(1234, 120, -1, 0, vendor.get(), 0), 1);
  EXPECT_EQ(vendor->tag, TAG_NULL);
  EXPECT_EQ(address_binding_read_device_property(1234, 77, -1, 0, vendor.get(), 0), 1);
  EXPECT_EQ(address_binding_read_device_property(1234, 75, -1, 0xFF, vendor.get(), 0), 1);
  EXPECT_THAT(g_log, ElementsAre("17 Property not found"));

  Value all;
  // Property 8 returns an array of the property numbers the record supports, in a fixed order.
  ASSERT_EQ(address_binding_read_device_property(1234, 8, -1, 0, all.get(), 0), 0);
  std::vector<uint32_t> properties;
  for (uint32_t i = 0; i < all->payload.array->used; ++i)
    properties.push_back(all->payload.array->elements[i].payload.enumerated);
  EXPECT_THAT(properties, ElementsAre(77, 79, 112, 120, 107, 75, 571, 573, 574));
}

TEST_F(AddressBinding, ReadingAnUnknownRemoteDeviceCreatesNothing)
{
  std::size_t before = address_binding_device_count();
  Value v;
  // An unknown instance gives 32 both for one property and for the list, and no device is added.
  EXPECT_EQ(address_binding_read_device_property(777, 112, -1, 0, v.get(), 0), 32);
  EXPECT_EQ(address_binding_read_device_property(777, 8, -1, 0, v.get(), 0), 32);
  EXPECT_EQ(address_binding_device_count(), before);
}

TEST_F(AddressBinding, WritingTheAddressNeedsOneToSixOctets)
{
  auto address_value = [](uint32_t length) {
    BACnetAddressValue a{};
    a.network = 1;
    std::vector<uint8_t> mac(length, 0x44);
    octetstring_set(&a.mac, mac.data(), length);
    BACnetValue v{};
    value_set_address(&a, &v);
    octetstring_free(&a.mac);
    return v;
  };
  // Addresses of 0 or 7 octets are refused.
  for (uint32_t length : {0u, 7u}) {
    Value v;
    *v = address_value(length);
    EXPECT_EQ(address_binding_read_device_property(300, 571, -1, 0xFF, v.get(), 0), 1) << length;
  }
  Value wrong;
  uint32_t n = 5;
  value_set_unsigned(&n, wrong.get());
  // A value of the wrong tag is refused too, and none of these writes created device 300.
  EXPECT_EQ(address_binding_read_device_property(300, 571, -1, 0xFF, wrong.get(), 0), 1);
  DeviceBinding d;
  EXPECT_EQ(address_binding_get_device(300, &d), -1);

  Value good;
  *good = address_value(1);
  // A one-octet address is accepted and creates device 300 with that MAC.
  EXPECT_EQ(address_binding_read_device_property(300, 571, -1, 0xFF, good.get(), 0), 0);
  EXPECT_EQ(address_binding_use_device(300, &d), 0);
  EXPECT_EQ(d.address.mac_len, 1);
  EXPECT_EQ(d.max_apdu_code, 3);
  Value own_device;
  *own_device = address_value(6);
  // Writing the own device's address is refused.
  EXPECT_EQ(address_binding_read_device_property(uint32_t(kOwn), 571, -1, 0xFF, own_device.get(), 0), 1);
}

TEST_F(AddressBinding, RemovingADeviceRemovesEveryLearntAddressOfIt)
{
  i_am(1234, peer);
  i_am(1234, ip_address(3));
  // Three addresses: the own entry plus two learnt for 1234.
  EXPECT_EQ(address_binding_address_count(), 3u);
  BACnetAddressBinding b{};
  b.device = {8, 1234};
  EXPECT_EQ(address_binding_remove_device(&b), 0);
  EXPECT_EQ(address_binding_address_count(), 1u);
  DeviceBinding d;
  EXPECT_EQ(address_binding_get_device(1234, &d), -1);
  // Removing it again, or removing the own instance, gives -1.
  EXPECT_EQ(address_binding_remove_device(&b), -1);
  b.device.instance = kOwn;
  EXPECT_EQ(address_binding_remove_device(&b), -1);
}

TEST_F(AddressBinding, BindingFromTheListRefusesLocalKnownAndEmptyAddresses)
{
  BACnetAddressBinding b{};
  b.device = {8, 600};
  b.address.network = 1;
  uint8_t mac[7] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(address_binding_add_from_binding(&b), -1);  // no MAC
  octetstring_set(&b.address.mac, mac, 7);
  // Seven octets are refused; two are accepted.
  EXPECT_EQ(address_binding_add_from_binding(&b), -1);
  octetstring_set(&b.address.mac, mac, 2);
  EXPECT_EQ(address_binding_add_from_binding(&b), 0);
  EXPECT_EQ(address_binding_add_from_binding(&b), -1);  // already known
  b.device.instance = kOwn;
  EXPECT_EQ(address_binding_add_from_binding(&b), -1);
  octetstring_free(&b.address.mac);
  DeviceBinding d;
  EXPECT_EQ(address_binding_use_device(600, &d), 0);
  EXPECT_EQ(d.address.mac_len, 2);
}

TEST_F(AddressBinding, TableThatCannotGrowKeepsWhatItHeld)
{
  // The limit of three includes the own entry, so only two more devices fit, and the failed third
  // add leaves all three in place.
  address_binding_set_table_limit(3);
  EXPECT_EQ(address_binding_add_from_i_am(100, 5, ip_address(10)), 0);
  EXPECT_EQ(address_binding_add_from_i_am(200, 5, ip_address(20)), 0);
  EXPECT_EQ(address_binding_add_from_i_am(300, 5, ip_address(30)), -1);
  EXPECT_EQ(address_binding_device_count(), 3u);
  DeviceBinding d;
  EXPECT_EQ(address_binding_use_device(100, &d), 0);
  EXPECT_EQ(address_binding_use_device(200, &d), 0);
  EXPECT_EQ(address_binding_use_device(kOwn, &d), 0);
  EXPECT_EQ(address_binding_use_device(300, &d), -1);
  // A local device set up again and again takes no more room.
  const BACnetAddress at_100 = ip_address(10);
  // Each time the local port is set up again for instance 100, it returns 0 even though the table
  // is full.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(address_binding_add_local_port(3, 100, &at_100), 0);
}

TEST_F(AddressBinding, DeviceSetUpWithoutAMacStaysReachableAndAnswersWhoIsFromThePort)
{
  const BACnetAddress none{};
  const BACnetAddress remote{own.network, {10, 111, 1, 9, 0xBA, 0xC0}, 6};
  ASSERT_EQ(address_binding_add_from_i_am(kOwn + 3, 5, remote), 0);
  // (instance set up, its network, the address requests go to, the I-Ams a Who-Is of it gets,
  // and the I-Haves a Who-Has of its object)
  const std::tuple<int32_t, uint32_t, BACnetAddress, std::vector<uint32_t>> rows[] = {
      {kOwn, 1, own, {kOwn}},          // the own device keeps its port's address
      {kOwn, 0, own, {kOwn}},          // and its station where it is set up on a network before it
      {kOwn + 1, 1, own, {kOwn + 1}},  // a new one lives at the port's station
      {kOwn + 2, 9, none, {}},         // a network without a port gives nothing to reach
      {kOwn + 3, 1, own, {kOwn + 3}},  // a remote device of that instance is forgotten
  };
  for (const auto& [instance, network, reach, answered] : rows) {
    BACnetAddress no_mac{};
    no_mac.network = network;
    ASSERT_EQ(address_binding_add_local_port(3, instance, &no_mac), 0) << instance;
    DeviceBinding d;
    ASSERT_EQ(address_binding_get_device(instance, &d), 0);
    // An unknown address is compared as an empty one.
    EXPECT_EQ(d.address_known ? d.address : none, reach) << instance;
    // use_device returns 0 when there is a MAC to send to, 1 when there is none.
    EXPECT_EQ(address_binding_use_device(instance, &d), reach.mac_len ? 0 : 1) << instance;
    take();
    // A Who-Is limited to this one instance; the next step sends the I-Ams it causes.
    ASSERT_EQ(address_binding_send_i_am(0, instance, instance), 0);
    step();
    std::vector<uint32_t> i_ams;
    for (const Frame& f : take()) {
      // Every frame after the Who-Is must be an I-Am, with 0 as its second octet.
      ASSERT_TRUE(f.apdu.size() > 2 && f.apdu[0] == 0x10 && f.apdu[1] == 0) << hex(f.apdu);
      EXPECT_TRUE(f.broadcast());
      pdu_buffer view = pdu_buffer_view(f.apdu.data() + 2, uint32_t(f.apdu.size() - 2));
      IAmRequest r;
      ASSERT_EQ(pdu_decode_iam_request(&view, &r), 0);
      i_ams.push_back(r.device.instance);
    }
    EXPECT_EQ(i_ams, answered) << instance;
    ASSERT_EQ(address_binding_send_i_have(0, IHaveMatch{uint32_t(instance), {OBJECT_ANALOG_VALUE, 1}, "av"}), 0);
    step();
    std::vector<uint32_t> i_haves;
    for (const Frame& f : take()) {
      pdu_buffer view = pdu_buffer_view(f.apdu.data() + 2, uint32_t(f.apdu.size() - 2));
      IHaveRequest r;
      ASSERT_EQ(pdu_decode_ihave_request(&view, &r), 0) << hex(f.apdu);
      i_haves.push_back(r.device.instance);
    }
    EXPECT_EQ(i_haves, answered) << instance;
  }
  // The remote device's I-Ams change nothing now, and its address names nobody.
  ASSERT_EQ(address_binding_add_from_i_am(kOwn + 3, 5, remote), 0);
  DeviceBinding d;
  ASSERT_EQ(address_binding_get_device(kOwn + 3, &d), 0);
  EXPECT_EQ(d.address, own);
  EXPECT_EQ(address_binding_heard_from(1, remote), -1);
}

// The count reported as the port's send queue: 16 holds the I-Ams back and 0 lets them leave.
std::size_t g_port_queue = 0;
std::size_t port_queue(DatalinkPort*) { return g_port_queue; }

// The announcements of set-ups that come while the request ring is full wait with the answers.
TEST_F(AddressBinding, AWhoIsOfManyLocalDevicesGetsEveryI_AmOnceAsThePortHasRoom)
{
  for (int32_t instance = 5000; instance < 5300; ++instance) {
    BACnetAddress no_mac{};
    no_mac.network = own.network;
    ASSERT_EQ(address_binding_add_local_port(3, instance, &no_mac), 0);
  }
  network_port_at(0)->queued = port_queue;
  g_port_queue = 16;  // the port's send queue already holds enough
  // Limits of -1 ask every local device: the own one plus the 300 set up above.
  ASSERT_EQ(address_binding_send_i_am(0, -1, -1), 0);
  ASSERT_EQ(address_binding_send_i_am(0, 5000, 5001), 0);  // owed already: no second copy
  const WhoIsRequest anyone;
  // The request ring is filled with Who-Is requests, so the announcements of 6000 to 6009 find no
  // room in it.
  while (application_layer_queued_requests() < kApduRequestRingSize)
    ASSERT_EQ(client_who_is(0, -1, &anyone), 0);
  for (uint32_t instance = 6000; instance < 6010; ++instance)
    EXPECT_EQ(address_binding_announce_device({OBJECT_DEVICE, instance}, own.network, 480, 0), 0);
  // While the ring drains only Who-Is frames may leave, because the I-Ams wait for room in the
  // port.
  for (int steps = 0; steps < 100 && application_layer_queued_requests() > 0; ++steps)
    step();
  for (const Frame& f : take())
    EXPECT_EQ(f.apdu[1], SERVICE_WHO_IS) << hex(f.apdu);
  g_port_queue = 0;
  std::vector<uint32_t> i_ams;
  // 311 I-Ams are expected: the own device, 300 local ones and 10 announced ones. Each step sends
  // at most 16.
  for (int steps = 0; steps < 100 && i_ams.size() < 311; ++steps) {
    step();
    std::vector<Frame> frames = take();
    EXPECT_LE(frames.size(), 16u);
    for (const Frame& f : frames) {
      pdu_buffer view = pdu_buffer_view(f.apdu.data() + 2, uint32_t(f.apdu.size() - 2));
      IAmRequest r;
      ASSERT_EQ(pdu_decode_iam_request(&view, &r), 0);
      i_ams.push_back(r.device.instance);
    }
  }
  std::sort(i_ams.begin(), i_ams.end());
  std::vector<uint32_t> every = {kOwn};
  for (uint32_t instance = 5000; instance < 5300; ++instance)
    every.push_back(instance);
  for (uint32_t instance = 6000; instance < 6010; ++instance)
    every.push_back(instance);
  // Sorted, every instance appears exactly once, so the Who-Is of 5000..5001 added no copies.
  EXPECT_EQ(i_ams, every);
  step();
  // Nothing is left once every I-Am has been sent.
  EXPECT_TRUE(take().empty());
}

TEST_F(AddressBinding, SilentBoundDeviceIsPolledForItsStatus)
{
  i_am(1234, peer);
  DeviceBinding d;
  address_binding_use_device(1234, &d);
  // Marking the bound device offline makes the next passes poll it instead of locating it with
  // Who-Is.
  address_binding_set_device_flag(1234, kFlagOnline, 0);
  // Output the stack prints during these passes is captured so it does not reach the test log.
  testing::internal::CaptureStdout();
  seconds(2);
  testing::internal::GetCapturedStdout();
  step();
  EXPECT_THAT(g_log, testing::Contains("6 Attempting to read status of device 1234"));
  bool polled = false;
  for (const Frame& f : take())
    if (f.apdu.size() > 3 && f.apdu[0] == 0x02 && f.apdu[3] == 12) {
      polled = true;
      EXPECT_EQ(f.destination, peer);
      EXPECT_EQ(hex(std::span(f.apdu).subspan(4)), "0C 02 00 04 D2 19 70");
    }
  EXPECT_TRUE(polled);
}

}  // namespace
