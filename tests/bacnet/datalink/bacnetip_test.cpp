// The BACnet/IP port driven pass by pass on a fake socket and a fake interface list: no
// datagram leaves the process.
#include "bacnet/datalink/bacnetip.h"
#include "bacnet/datalink/netif.h"
#include "bacnet/foundation/os_wrappers.h"
#include "test_bytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <thread>

namespace {

constexpr uint32_t kOwnIp = 0x0A6F0101;   // 10.111.1.1
constexpr uint32_t kPeerIp = 0x0A6F0102;  // 10.111.1.2
constexpr uint32_t kBbmdIp = 0x0A6F0201;  // 10.111.2.1
// The port's own endpoint; 47808 is 0xBAC0, so its six-octet MAC would read "0a6f0101bac0".
const BipAddress kOwn{kOwnIp, 47808};
const BipAddress kPeer{kPeerIp, 47808};
const BipAddress kLocalBroadcast{0x0A6F01FF, 47808};
const char* const kNpdu = "01001008";              // Who-Is, no DNET
const char* const kBroadcastNpdu = "0120ffff00ff1008";

// One datagram handed to the transport: the target, the frame as lowercase hex from `hex`, and the
// broadcast flag. The defaulted equality lets tests compare whole vectors of expected sends.
struct Sent {
  BipAddress to;
  std::string frame;
  bool broadcast;
  friend bool operator==(const Sent&, const Sent&) = default;
};
// Lets gtest print a mismatched Sent readably: IP in hex, port in decimal, and "(b)" for a
// broadcast.
std::ostream& operator<<(std::ostream& os, const Sent& s)
{
  return os << std::hex << s.to.ip << ":" << std::dec << s.to.port << " " << s.frame << (s.broadcast ? " (b)" : "");
}

// State shared by the test body and FakeTransport through `g_wire`. Tests set the knobs before a
// pass, and the transport reports back through `sent`, `opens` and `bound`.
struct FakeWire {
  std::deque<std::pair<BipAddress, std::vector<uint8_t>>> inbox;
  // Reported as the destination of each received datagram, so a test can make a datagram look as
  // if it was sent to a broadcast address.
  uint32_t destination = kOwnIp;  // of every datagram in the inbox
  std::vector<Sent> sent;
  // Returned by every open; a nonzero value makes each bind attempt fail.
  int open_result = 0;
  // Counts bind attempts, so a test can check that refused settings never reach the socket.
  int opens = 0;
  bool receive_fails = false;
  bool send_fails = false;
  int no_room = 0;  // the next sends that find the send buffer full
  // The ports passed to open, in call order.
  std::vector<uint16_t> bound;
  // How long an empty wire blocks in wait_readable; at 0 the wait returns at once, so a pass never
  // stalls.
  int idle_wait_ms = 0;
  // These two counters are atomic because the port thread bumps them while the test thread polls
  // them.
  std::atomic<int> idle_waits{0};
  std::atomic<int> sends{0};
  std::function<void()> on_receive;  // runs as a datagram is taken, as the stack thread might
  // What the system says: the send buffer's octets held and its size, the neighbours, the
  // receive losses that datagrams tell and those it tells when asked.
  int held = -1;
  int buffer = -1;
  std::map<uint32_t, Neighbour> neighbours;  // others resolved
  // receive_losses returns `losses_now` when the port asks and `losses_told` otherwise.
  uint32_t losses_told = 0;
  uint32_t losses_now = 0;
};
// Global because the transport factory takes no arguments; SetUp points it at the fixture's wire
// before any open.
FakeWire* g_wire = nullptr;

// Replaces the UDP socket. Every method reads or writes `*g_wire`, so the wire must be set before
// the port opens.
class FakeTransport : public BacnetIpTransport {
public:
  // Records each bind attempt and its port, then returns whatever the wire is told to return.
  int open(uint16_t port) override
  {
    ++g_wire->opens;
    g_wire->bound.push_back(port);
    return g_wire->open_result;
  }
  // An empty wire waits on the port's wake-up alone, for `idle_wait_ms` in place of the pass's
  // few milliseconds: a test on the port thread sees whether something ends the wait.
  OsWake::Result wait_readable(DatalinkPort* port, int, int) override
  {
    // With a datagram or a failure pending, the pass must go on to receive, which then yields the
    // datagram or -1, so it reports readable without waiting.
    if (!g_wire->inbox.empty() || g_wire->receive_fails)
      return OsWake::kReadable;
    ++g_wire->idle_waits;
    // Blocks on the port's own wake-up for up to `idle_wait_ms`; only a wake such as a queued
    // frame or a stop request ends it sooner.
    return datalink_wait_readable(port, -1, g_wire->idle_wait_ms);
  }
  // Takes the oldest datagram, fills in its sender and the wire's destination, copies it into the
  // buffer, then runs the hook. It returns the copied length, kNothingWaiting when the inbox is
  // empty, or -1 when receiving fails.
  int receive(uint8_t* buffer, std::size_t size, BipAddress* sender, uint32_t* destination) override
  {
    if (g_wire->receive_fails)
      return -1;
    if (g_wire->inbox.empty())
      return kNothingWaiting;
    auto [from, frame] = g_wire->inbox.front();
    g_wire->inbox.pop_front();
    *sender = from;
    *destination = g_wire->destination;
    // Truncates to the caller's buffer: a 16-octet frame read into a 10-octet buffer copies and
    // returns 10.
    std::size_t n = std::min(size, frame.size());
    std::copy_n(frame.begin(), n, buffer);
    // The hook runs after the datagram has left the inbox. A frame queued here therefore meets an
    // inbox holding one datagram fewer.
    if (g_wire->on_receive)
      g_wire->on_receive();
    return int(n);
  }
  int held_octets() override { return g_wire->held; }
  int buffer_octets() override { return g_wire->buffer; }
  // Addresses listed in the wire report their state; any other address counts as resolved.
  Neighbour neighbour(uint32_t ip) override
  {
    auto found = g_wire->neighbours.find(ip);
    return found == g_wire->neighbours.end() ? Neighbour::kResolved : found->second;
  }
  uint32_t receive_losses(bool ask) override { return ask ? g_wire->losses_now : g_wire->losses_told; }
  // A failure takes precedence over no room, and only a send that gets through is recorded and
  // counted.
  int send(const BipAddress& target, std::span<const uint8_t> datagram, bool broadcast) override
  {
    if (g_wire->send_fails)
      return -1;
    // The post-decrement yields the old, positive count. With `no_room` at 2 the first two sends
    // return kNoRoom and the third is recorded.
    if (g_wire->no_room > 0 && g_wire->no_room--)
      return kNoRoom;
    g_wire->sent.push_back({target, hex(datagram), broadcast});
    ++g_wire->sends;
    return 0;
  }
};
// Handed to bacnetip_set_transport_factory; the port obtains its transport from it.
std::unique_ptr<BacnetIpTransport> make_fake() { return std::make_unique<FakeTransport>(); }

// Gives the port exactly the interfaces in `list`, in order.
class FixedInterfaces : public NetifSource {
public:
  std::vector<NetifAddress> list;
  std::vector<NetifAddress> ipv4_addresses() override { return list; }
};

// What reached the application layer: sender, destination and APDU as hex.
struct Delivered {
  BACnetAddress source;
  BACnetAddress destination;
  std::string apdu;
};
std::vector<Delivered> g_delivered;

// The network layer's APDU callback, registered in the fixture's open. It records every delivery
// and accepts it.
int capture_apdu(uint8_t, const BACnetAddress& source, const BACnetAddress& destination, const NpduHeader& header)
{
  g_delivered.push_back({source, destination, hex(std::span<const uint8_t>(header.apdu, header.apdu_length))});
  return 0;
}

std::vector<BACnetAddress> g_local_ports;
// Called with the port's address once it has opened. Every call seen here must carry instance -1.
int capture_local_port(uint8_t, int32_t instance, const BACnetAddress& address)
{
  EXPECT_EQ(instance, -1);
  g_local_ports.push_back(address);
  return 0;
}

std::vector<std::string> g_trace;
// The trace sink. Entries are "level text", so "8 Port 00 …" was logged at level 8.
void capture_trace(int level, const char* text) { g_trace.push_back(std::to_string(level) + " " + text); }

// The expected BVLC-Result frame for a result code, as hex, for comparison with Sent frames.
std::string result(uint16_t code) { return hex(bvlc_encode_result(code)); }

class BacnetIp : public testing::Test {
protected:
  // Installs every replacement before a test opens a port, because the open asks for a transport,
  // the interfaces and the clock.
  void SetUp() override
  {
    g_wire = &wire_;
    bacnetip_set_transport_factory(make_fake);
    interfaces_.list = {{0x7F000001, 0xFF000000}, {kOwnIp, 0xFFFFFF00}, {0x0A6F0901, 0xFFFF0000}};
    netif_set_source(&interfaces_);
    os_set_clock(&clock_);
    datalink_set_local_port_hook(capture_local_port);
    g_delivered.clear();
    g_local_ports.clear();
    // A directory per process keeps concurrent test runs from sharing one bdt.txt.
    auto dir = std::filesystem::temp_directory_path() / ("zor17-bacnetip-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    bdt_path_ = (dir / "bdt.txt").string();
    // Removes any file left behind, so a port opens without a broadcast distribution table unless
    // the test writes one.
    std::filesystem::remove(bdt_path_);
  }
  // Closes the port before tearing down the network layer, then clears each global hook so no
  // later test reaches this fixture's members.
  void TearDown() override
  {
    if (port_)
      bacnetip_close(port_.get());
    network_destroy();
    datalink_set_local_port_hook(nullptr);
    bacnetip_set_transport_factory(nullptr);
    netif_set_source(nullptr);
    os_set_clock(nullptr);
    // A default DriverContext replaces any trace context a test installed, so later tests do not
    // log into `g_trace`.
    DriverContext off;
    bacnetip_set_trace(off);
    std::filesystem::remove_all(std::filesystem::path(bdt_path_).parent_path());
  }

  // Builds the port as the port manager would: network 1, APDU code 5, and the connect string
  // prefixed with TYPE and NETWORK. The network layer is started only when the open succeeds.
  // Returns bacnetip_open's result.
  int open(const std::string& keys)
  {
    port_ = std::make_unique<DatalinkPort>();
    port_->link_type = kLinkBacnetIp;
    port_->net.handle = port_.get();
    port_->net.address.network = 1;
    port_->net.max_apdu_code = 5;
    port_->connect_string = "TYPE=BACNETIP;NETWORK=1;" + keys;
    port_->has_connect_string = true;
    port_->link_data = bacnetip_make_link_data();
    // Set before the open, because the BBMD tests write bdt.txt first and expect the open to load
    // it.
    link()->bdt_path = bdt_path_;
    int r = bacnetip_open(port_.get());
    if (r == 0) {
      network_init_port(&port_->net);
      network_init(capture_apdu, nullptr, nullptr, nullptr);
    }
    // Marked running even after a failed open, so tests can still inspect the port and drive
    // passes.
    port_->running = 0xFF;
    port_->state = kPortRunning;
    return r;
  }
  BacnetIpLink* link() { return bacnetip_link(port_.get()); }

  // Feeds a frame straight to the frame handler, bypassing the socket and the pass. The sender
  // appears on network 1.
  void receive(const BipAddress& from, const std::string& frame)
  {
    bacnetip_handle_frame(port_.get(), bip_to_bacnet_address(1, from), bytes(frame), false);
  }
  // Hands over the recorded sends and empties the list, so each check sees only what happened
  // since the last one.
  std::vector<Sent> sent()
  {
    auto s = std::move(wire_.sent);
    // A moved-from vector is valid but unspecified; clearing it gives the next test step a known
    // empty list.
    wire_.sent.clear();
    return s;
  }
  // Polls the network layer first, since APDUs reach capture_apdu only when it is polled.
  std::vector<Delivered> delivered()
  {
    network_poll();
    auto d = std::move(g_delivered);
    g_delivered.clear();
    return d;
  }
  // Sends an NPDU of `length` octets, all 0x01, from the port's own address. With length 1 the
  // frame is "810a000501".
  int send_npdu(const BACnetAddress& to, std::size_t length)
  {
    std::vector<uint8_t> npdu(length, 0x01);
    return bacnetip_send(port_.get(), port_->net.address, to, npdu, 0, 0);
  }
  // Drives the per-second work directly, without advancing the clock.
  void tick_seconds(int n)
  {
    for (int i = 0; i < n; ++i)
      bacnetip_second_tick(port_.get());
  }
  std::string file_text()
  {
    // Opened in binary mode, so the table file's "\r" separators come back exactly as written.
    std::ifstream in(bdt_path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  FakeWire wire_;
  FixedInterfaces interfaces_;
  ManualClock clock_;
  std::unique_ptr<DatalinkPort> port_;
  std::string bdt_path_;
};

TEST_F(BacnetIp, OpenTakesTheConfiguredInterfaceAndCapsTheApduAt480)
{
  // UDP port 47809 is 0xBAC1, so the MAC ends in "bac1". The APDU code drops from the preset 5 to
  // 3, the 480-octet cap.
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;UDPPORT=47809;"), 0);
  EXPECT_EQ(wire_.bound, (std::vector<uint16_t>{47809}));
  EXPECT_EQ(hex(std::span<const uint8_t>(port_->net.address.mac, 6)), "0a6f0101bac1");
  EXPECT_EQ(port_->net.address.mac_len, 6);
  EXPECT_EQ(link()->broadcast_ip, 0x0A6F01FFu);
  EXPECT_EQ(port_->net.max_apdu_code, 3);
  EXPECT_EQ(port_->state, uint32_t(kPortRunning));
  ASSERT_EQ(g_local_ports.size(), 1u);
  EXPECT_EQ(g_local_ports[0], port_->net.address);
  EXPECT_FALSE(link()->is_bbmd());
  EXPECT_FALSE(link()->is_foreign_device());
}

TEST_F(BacnetIp, AnUnknownConfiguredAddressLeavesTheLastInterface)
{
  ASSERT_EQ(open("IPADDRESS=192.168.7.7;"), 0);
  EXPECT_EQ(link()->own_ip, 0x0A6F0901u);
  EXPECT_EQ(link()->broadcast_ip, 0x0A6FFFFFu);
  EXPECT_EQ(link()->udp_port, 47808);
}

TEST_F(BacnetIp, NoUsableInterfaceFailsTheOpen)
{
  // Only loopback and an all-zero entry are listed, so nothing is usable.
  interfaces_.list = {{0x7F000001, 0xFF000000}, {0, 0}};
  EXPECT_NE(open("IPADDRESS=10.111.1.1;"), 0);
  EXPECT_EQ(port_->error_text, "Error Binding to Socket");
  EXPECT_EQ(link()->transport, nullptr);
}

TEST_F(BacnetIp, AStopRequestEndsTheBindAttempts)
{
  wire_.open_result = -1;
  // Cleared so TearDown does not close a port this test never opened through the fixture.
  port_ = nullptr;
  testing::internal::CaptureStderr();
  auto port = std::make_unique<DatalinkPort>();
  port->link_type = kLinkBacnetIp;
  port->connect_string = "TYPE=BACNETIP;NETWORK=1;";
  port->has_connect_string = true;
  port->link_data = bacnetip_make_link_data();
  // With a stop already requested, a failed bind is tried once and not retried, and the failure
  // also goes to stderr.
  port->stop_requested = true;
  EXPECT_NE(bacnetip_open(port.get()), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(wire_.opens, 1);
  EXPECT_EQ(port->error_text, "Error Binding to Socket");
  EXPECT_NE(err.find("error binding to socket\n"), std::string::npos);
}

TEST_F(BacnetIp, SendQueuesNpdusOfUpTo2052Octets)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  BACnetAddress peer = bip_to_bacnet_address(1, kPeer);
  // 2053 octets is one too many and an empty NPDU is refused. At 2052 the frame is 2056 octets,
  // and its length field reads 0x0808.
  EXPECT_EQ(send_npdu(peer, 2053), -1);
  EXPECT_EQ(send_npdu(peer, 0), -1);
  ASSERT_EQ(send_npdu(peer, 2052), 0);
  bacnetip_run_pass(port_.get());
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].frame.size(), 2 * 2056u);
  EXPECT_EQ(out[0].frame.substr(0, 8), "810a0808");
  EXPECT_EQ(out[0].to, kPeer);
  EXPECT_FALSE(out[0].broadcast);
}

TEST_F(BacnetIp, AUnicastWithoutAnIpAddressIsRefusedAtOnce)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  // A default address carries no MAC, so the send is refused before anything is queued.
  BACnetAddress nowhere;
  nowhere.network = 1;
  EXPECT_EQ(send_npdu(nowhere, 4), -1);
  EXPECT_EQ(link()->queue.count(), 0u);
}

TEST_F(BacnetIp, ABroadcastGoesToTheInterfacesBroadcastAddress)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  BACnetAddress all;
  all.network = kGlobalBroadcastNetwork;
  ASSERT_EQ(bacnetip_send(port_.get(), port_->net.address, all, bytes(kBroadcastNpdu), 0, 0), 0);
  bacnetip_run_pass(port_.get());
  // The frame's length 0x000c is the four-octet header plus the eight-octet NPDU; it goes to the
  // subnet broadcast with the flag set.
  EXPECT_EQ(sent(), (std::vector<Sent>{{kLocalBroadcast, "810b000c0120ffff00ff1008", true}}));
}

TEST_F(BacnetIp, APassSendsEveryQueuedFrameOldestFirst)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  BACnetAddress peer = bip_to_bacnet_address(1, kPeer);
  // NPDUs of 1 to 256 octets fill the queue's 256 slots, so the next send is refused.
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(send_npdu(peer, 1 + i), 0);
  EXPECT_EQ(send_npdu(peer, 1), -1);
  bacnetip_run_pass(port_.get());
  auto out = sent();
  ASSERT_EQ(out.size(), 256u);
  EXPECT_EQ(out[0].frame, "810a000501");  // oldest first
  // The last frame is 4 + 256 octets long, as two hex characters per octet.
  EXPECT_EQ(out[255].frame.size(), 2 * (4 + 256u));
  EXPECT_EQ(link()->queue.count(), 0u);
}

TEST_F(BacnetIp, AFrameQueuedWhileReceivingLeavesBeforeTheNextDatagramIsRead)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  for (int i = 0; i < 3; ++i)
    wire_.inbox.push_back({kPeer, bytes("810a000801001008")});
  // The hook clears itself, so only the first datagram read queues a frame.
  wire_.on_receive = [this] {
    wire_.on_receive = nullptr;
    send_npdu(bip_to_bacnet_address(1, kPeer), 1);
  };
  bacnetip_run_pass(port_.get());
  // The pass stops reading once a frame has been queued, leaving two datagrams and sending nothing
  // yet.
  EXPECT_EQ(wire_.inbox.size(), 2u);
  EXPECT_TRUE(sent().empty());
  bacnetip_run_pass(port_.get());
  EXPECT_EQ(sent(), (std::vector<Sent>{{kPeer, "810a000501", false}}));
  EXPECT_TRUE(wire_.inbox.empty());
  EXPECT_EQ(delivered().size(), 3u);
}

// The port thread's idle wait lasts a minute on this wire: only its wake-up ends the wait in time,
// for a queued frame and then for a stop as the port manager makes it.
TEST_F(BacnetIp, AQueuedFrameAndAStopEndThePortThreadsWaitAtOnce)
{
  // Polls for up to about ten seconds, then reports the final state, so a stuck thread fails the
  // test instead of hanging it.
  auto eventually = [](const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  wire_.idle_wait_ms = 60000;
  auto ended = std::async(std::launch::async, [this] { return bacnetip_run(port_.get()); });
  EXPECT_TRUE(eventually([this] { return wire_.idle_waits > 0; }));
  const int waits = wire_.idle_waits;
  EXPECT_EQ(send_npdu(bip_to_bacnet_address(1, kPeer), 4), 0);
  // Waits until the frame has gone and the thread is idle again, which shows the queued frame
  // ended the minute-long wait.
  EXPECT_TRUE(eventually([&] { return wire_.sends > 0 && wire_.idle_waits > waits; }));  // asleep again
  // A stop as the port manager makes it: flag the request, clear running, then wake the thread out
  // of its wait.
  port_->stop_requested = true;
  port_->running = 0;
  datalink_wake(port_.get());
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ended.get(), uint32_t(kPortStopped));
  // The frame carries the four 0x01 octets sent above.
  EXPECT_EQ(sent(), (std::vector<Sent>{{kPeer, "810a000801010101", false}}));
  EXPECT_EQ(link()->transport, nullptr);
}

TEST_F(BacnetIp, APortThatIsNoBbmdAnswersManagementFunctionsWithTheirNaks)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  // Each BBMD function paired with the NAK that a port which is no BBMD must return to the sender.
  const std::pair<const char*, uint16_t> cases[] = {
      {"8101000e0a6f0102bac0ffffffff", kBvlcWriteBdtNak},
      {"81020004", kBvlcReadBdtNak},
      {"810500060078", kBvlcRegisterForeignDeviceNak},
      {"81060004", kBvlcReadFdtNak},
      {"8108000a0a6f0102bac0", kBvlcDeleteFdtEntryNak},
      {"8109000801001008", kBvlcDistributeBroadcastNak},
  };
  for (auto [frame, code] : cases) {
    receive(kPeer, frame);
    EXPECT_EQ(sent(), (std::vector<Sent>{{kPeer, result(code), false}})) << frame;
  }
  EXPECT_TRUE(delivered().empty());
}

TEST_F(BacnetIp, AcksUnknownFunctionsAndBadLengthsAreDropped)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  // Dropped without reply: frames whose length field disagrees with their size, frames too short
  // for a header, a first octet that is not BACnet/IP's, and acks or unknown functions.
  for (const char* frame : {"81030004", "81070004", "810c0004", "810a000a01001008", "810a0008010010", "8100",
                            "800a000801001008", "81000005ff", "8104000901020304"})
    receive(kPeer, frame);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(delivered().empty());
}

TEST_F(BacnetIp, UnicastsAndBroadcastsGoUpWithTheirSender)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  receive(kPeer, "810a000801001008");
  receive(kPeer, "810b000c0120ffff00ff1008");
  // Even the port's own broadcast goes up, with the port's own address as source.
  receive(kOwn, "810b000c0120ffff00ff1008");  // our own broadcast coming back
  auto up = delivered();
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(up[0].source, bip_to_bacnet_address(1, kPeer));
  EXPECT_EQ(up[0].destination, port_->net.address);
  EXPECT_EQ(up[0].apdu, "1008");
  EXPECT_EQ(up[1].source, bip_to_bacnet_address(1, kPeer));
  EXPECT_EQ(up[2].source, port_->net.address);
  EXPECT_TRUE(sent().empty());
}

TEST_F(BacnetIp, ReceivedDatagramsAreTracedAndHandledUpToTenAPass)
{
  DriverContext context;
  context.log = capture_trace;
  context.options[kBacnetIpTraceOption] = 1;
  bacnetip_set_trace(context);
  g_trace.clear();
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  // Twelve datagrams wait, but one pass handles only ten.
  for (int i = 0; i < 12; ++i)
    wire_.inbox.push_back({kPeer, bytes("810a000801001008")});
  bacnetip_run_pass(port_.get());
  EXPECT_EQ(wire_.inbox.size(), 2u);
  EXPECT_EQ(delivered().size(), 10u);
  ASSERT_FALSE(g_trace.empty());
  // Trace option 1 logs each datagram at level 8, giving its port, direction, address, UDP port in
  // hex, and octets.
  EXPECT_EQ(g_trace[0], "8 Port 00 From 10.111.1.2 (BAC0):- 81 0A 00 08 01 00 10 08 ");
  // A Read-BDT to a port that is no BBMD gets its NAK, and that send is traced too.
  receive(kPeer, "81020004");
  EXPECT_EQ(g_trace.back(), "8 Port 00 To   10.111.1.2 (BAC0):- 81 00 00 06 00 20 ");
}

TEST_F(BacnetIp, ADatagramThatCannotBeSentIsCountedAndTraced)
{
  DriverContext context;
  context.log = capture_trace;
  context.options[kBacnetIpTraceOption] = 1;
  bacnetip_set_trace(context);
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  wire_.send_fails = true;
  g_trace.clear();
  ASSERT_EQ(send_npdu(bip_to_bacnet_address(1, kPeer), 1), 0);
  bacnetip_run_pass(port_.get());
  // A failed send is counted once and dropped, not retried in the next pass.
  EXPECT_EQ(port_->send_failures, 1u);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"8 Port 00 To   10.111.1.2 (BAC0):- 81 0A 00 05 01 ",
                                               "8 Port 00 Send failed to 10.111.1.2 (BAC0), datagram dropped"}));
  wire_.send_fails = false;
  ASSERT_EQ(send_npdu(bip_to_bacnet_address(1, kPeer), 1), 0);
  bacnetip_run_pass(port_.get());
  EXPECT_EQ(port_->send_failures, 1u);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(BacnetIp, ADatagramThatFindsNoRoomIsTriedInTheNextPassThenDroppedAndARunLoggedEveryFiveSecondsAndAtItsEnd)
{
  DriverContext context;
  context.log = capture_trace;
  bacnetip_set_trace(context);
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  // The sends of each datagram that find no room; datagrams, 100 ms apart; those that went; the
  // counts logged until a second after the last: a flood's five seconds in, ten, and its end.
  for (auto [no_room, datagrams, went, logged] :
       {std::tuple(1, 1, 1u, std::vector<int>{}), {2, 1, 0u, {1}}, {2, 120, 0u, {50, 50, 20}}}) {
    g_trace.clear();
    // Each datagram gets two passes, so a frame with one no-room send goes out on its retry.
    for (int n = 0; n < datagrams; ++n, clock_.advance_ms(100)) {
      wire_.no_room = no_room;
      ASSERT_EQ(send_npdu(bip_to_bacnet_address(1, kPeer), 1), 0);
      bacnetip_run_pass(port_.get());
      bacnetip_run_pass(port_.get());
    }
    // Running a pass a second after the last datagram lets the end of a drop run be logged.
    clock_.advance_ms(900);
    bacnetip_run_pass(port_.get());
    std::vector<std::string> log;
    for (int count : logged)
      log.push_back("8 Port 00 Send buffer full, " + std::to_string(count) + " datagrams dropped");
    EXPECT_EQ(sent().size(), went) << datagrams;
    EXPECT_EQ(g_trace, log) << datagrams;
  }
}

TEST_F(BacnetIp, WhileHalfTheSendBufferIsHeldOnlyResolvedNeighboursGetTheirDatagramsOut)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  const uint32_t unknown = 0x0A6F0103, resolved = 0x0A6F0104, beyond_router = 0x0A700101;
  // Half of 400000 is 200000 and three quarters is 300000. These are the thresholds the cases
  // below straddle.
  wire_.buffer = 400000;
  wire_.neighbours = {
      {kPeerIp, Neighbour::kResolving}, {unknown, Neighbour::kUnknown}, {beyond_router, Neighbour::kResolving}};
  // Octets held; to; whether it goes: below half every datagram, up to three quarters one to
  // an address the system knows nothing of, beyond that one to a resolved neighbour or a router.
  for (auto [held, to, goes] : {std::tuple(199000, kPeerIp, true),
                                {200000, kPeerIp, false},
                                {299000, unknown, true},
                                {300000, unknown, false},
                                {390000, resolved, true},
                                {390000, beyond_router, true}}) {
    wire_.held = held;
    ASSERT_EQ(send_npdu(bip_to_bacnet_address(1, {to, 47808}), 1), 0);
    bacnetip_run_pass(port_.get());
    EXPECT_EQ(sent().size(), goes ? 1u : 0u) << held << " " << std::hex << to;
  }
}

TEST_F(BacnetIp, TheSystemsReceiveLossesAndTheBroadcastsItRefusedAreCountedOnThePort)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  for (int i = 0; i < 3; ++i)
    wire_.inbox.push_back({kPeer, bytes("810a000801001008")});
  // After reading, the port keeps the count it asked for, 9, not the 5 the datagrams carried.
  wire_.losses_told = 5;  // by the datagrams; asked once they are read, the system tells 9
  wire_.losses_now = 9;
  bacnetip_run_pass(port_.get());
  EXPECT_EQ(port_->receive_losses, 9u);
  BACnetAddress all;
  all.network = kGlobalBroadcastNetwork;
  // A broadcast that meets a full buffer counts as a broadcast failure.
  wire_.no_room = 1;
  ASSERT_EQ(bacnetip_send(port_.get(), port_->net.address, all, bytes(kBroadcastNpdu), 0, 0), 0);
  bacnetip_run_pass(port_.get());
  EXPECT_EQ(port_->broadcast_failures, 1u);  // held, and the copy handed back proves nothing
}

TEST_F(BacnetIp, ValuesThatDoNotParseRefuseTheOpen)
{
  const std::string ip = "IPADDRESS=10.111.1.1;";
  const std::string refused[] = {
      "IPADDRESS=abc;",          "IPADDRESS=10.111.1;",    "IPADDRESS=10.111.1.1.5;",
      "IPADDRESS=10.111.1.256;", "IPADDRESS=10.111.1.1 ;", ip + "UDPPORT=abc;",
      ip + "UDPPORT=0;",         ip + "UDPPORT=65536;",     ip + "UDPPORT=47808x;",
      ip + "UDPPORT=;",          ip + "BBMDIPADDRESS=bbmd;", ip + "BBMDPORTNO=x;",
      ip + "ETH=one;",           ip + "BBMDMAXFOREIGNDEVICES=4 ;", ip + "FOREIGNDEVICEEXPIRYTIME=1e3;",
  };
  for (const std::string& keys : refused) {
    wire_.opens = 0;
    EXPECT_NE(open(keys), 0) << keys;
    // A refused value stops the open before any bind is attempted.
    EXPECT_EQ(wire_.opens, 0) << keys;
    EXPECT_FALSE(port_->error_flag) << keys;  // the port manager reports its own text
  }
  // Counts and times out of bounds still parse and are clamped.
  ASSERT_EQ(open(ip + "UDPPORT=65535;BBMDMAXFOREIGNDEVICES=-3;FOREIGNDEVICEEXPIRYTIME=+30;"), 0);
  // 65535 is still in range. A negative foreign-device count leaves the port without a BBMD role,
  // and an expiry time of +30 is raised to 60.
  EXPECT_EQ(link()->udp_port, 65535);
  EXPECT_FALSE(link()->is_bbmd());
  EXPECT_EQ(link()->registration_ttl, 60);
}

TEST_F(BacnetIp, AnIdlePassEndsThePortOnceAskedToStop)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  // A pass does not end the port on its own.
  bacnetip_run_pass(port_.get());
  EXPECT_EQ(port_->state, uint32_t(kPortRunning));
  port_->running = 0;
  // With running cleared, bacnetip_run returns stopped and releases the transport.
  EXPECT_EQ(bacnetip_run(port_.get()), uint32_t(kPortStopped));
  EXPECT_EQ(link()->transport, nullptr);
}

TEST_F(BacnetIp, AReceiveErrorAsksForAReopenThatStartsAfresh)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;"), 0);
  BACnetAddress peer = bip_to_bacnet_address(1, kPeer);
  wire_.receive_fails = true;
  // A receive error ends the run with a reopen request and drops the transport.
  EXPECT_EQ(bacnetip_run(port_.get()), uint32_t(kPortReopenAfterSocketFailure));
  EXPECT_EQ(link()->transport, nullptr);
  wire_.receive_fails = false;
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(send_npdu(peer, 4), 0);
  // The reopen binds again and empties the eight frames queued while the port was closed.
  ASSERT_EQ(bacnetip_open(port_.get()), 0);
  EXPECT_EQ(wire_.opens, 2);
  EXPECT_EQ(link()->queue.count(), 0u);
  EXPECT_NE(link()->transport, nullptr);
}

TEST_F(BacnetIp, TheSecondTickRunsOnTheMonotonicClock)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;BBMDIPADDRESS=10.111.2.1;"), 0);
  // After 999 ms of monotonic time the second has not yet elapsed.
  clock_.advance_ms(999);
  bacnetip_run_pass(port_.get());
  EXPECT_EQ(link()->ticks, 0u);
  // Jumping the wall clock does not produce a tick.
  clock_.set_wall(1000000);  // the wall clock has no say
  bacnetip_run_pass(port_.get());
  EXPECT_EQ(link()->ticks, 0u);
  clock_.advance_ms(1);
  bacnetip_run_pass(port_.get());
  EXPECT_EQ(link()->ticks, 1u);
  // The first tick registers with the BBMD at its default port.
  EXPECT_EQ(sent(), (std::vector<Sent>{{{kBbmdIp, 47808}, "810500060078", false}}));
}

TEST_F(BacnetIp, AForeignDeviceRegistersWithAtLeastSixtySecondsAndRenewsEarly)
{
  // The expiry time of 30 is raised to 60, which is 0x3c in the registration.
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;BBMDIPADDRESS=10.111.2.1;BBMDPORTNO=47809;FOREIGNDEVICEEXPIRYTIME=30;"), 0);
  const Sent registration{{kBbmdIp, 47809}, "81050006003c", false};
  // Registration goes out at tick 1, again at tick 32, and again within the next 31 ticks, so it
  // is renewed every 31 seconds, well before 60 run out.
  tick_seconds(1);
  EXPECT_EQ(sent(), std::vector<Sent>{registration});
  tick_seconds(30);
  EXPECT_TRUE(sent().empty());
  tick_seconds(1);
  EXPECT_EQ(sent(), std::vector<Sent>{registration});
  tick_seconds(31);
  EXPECT_EQ(sent(), std::vector<Sent>{registration});
}

TEST_F(BacnetIp, AForeignDeviceRelaysItsOwnBroadcastOnlyWhileRegistered)
{
  ASSERT_EQ(open("IPADDRESS=10.111.1.1;BBMDIPADDRESS=10.111.2.1;"), 0);
  // Before registration, the port's own broadcast is not relayed.
  receive(kOwn, "810b000c0120ffff00ff1008");
  EXPECT_TRUE(sent().empty());
  // A success from the BBMD's IP counts as registered whatever the UDP port.
  receive({kBbmdIp, 1}, result(kBvlcSuccess));  // by IP address alone
  EXPECT_EQ(link()->registered, 1);
  receive(kOwn, "810b000c0120ffff00ff1008");
  // While registered, the own broadcast goes to the BBMD as a Distribute-Broadcast-To-Network.
  EXPECT_EQ(sent(), (std::vector<Sent>{{{kBbmdIp, 47808}, "8109000c0120ffff00ff1008", false}}));
  receive(kPeer, result(kBvlcRegisterForeignDeviceNak));  // not our BBMD
  EXPECT_EQ(link()->registered, 1);
  receive({kBbmdIp, 47808}, result(kBvlcRegisterForeignDeviceNak));
  EXPECT_EQ(link()->registered, 0);
  receive(kOwn, "810b000c0120ffff00ff1008");
  EXPECT_TRUE(sent().empty());
  // All three own broadcasts still went up.
  EXPECT_EQ(delivered().size(), 3u);
}

class Bbmd : public BacnetIp {
protected:
  const BipAddress kPeerBbmd{kBbmdIp, 47808};
  const BipAddress kForeign{0x0A6F0301, 47808};
  const BipAddress kForeign2{0x0A6F0302, 47808};

  void open_bbmd()
  {
    // One peer entry in the table file: IP, port and mask in hex, closed by "\r". A nonzero
    // foreign-device limit below makes the port a BBMD with room for two foreign devices.
    std::ofstream(bdt_path_, std::ios::binary) << "0A6F0201BAC0FFFFFFFF\r";
    ASSERT_EQ(open("IPADDRESS=10.111.1.1;BBMDMAXFOREIGNDEVICES=2;"), 0);
  }
};

TEST_F(Bbmd, OpensWithItselfFirstAndThePeersOfBdtTxt)
{
  open_bbmd();
  // The port's own entry, with a host mask, is placed ahead of the entries from the file.
  EXPECT_EQ(link()->bdt, (std::vector<BdtEntry>{{kOwnIp, 47808, 0xFFFFFFFF}, {kBbmdIp, 47808, 0xFFFFFFFF}}));
  receive(kPeer, "81020004");
  EXPECT_EQ(sent(), (std::vector<Sent>{{kPeer, "810300180a6f0101bac0ffffffff0a6f0201bac0ffffffff", false}}));
}

TEST_F(Bbmd, WriteBdtReplacesTheTableAndWritesTheFile)
{
  open_bbmd();
  receive(kPeer, "810100180a6f0101bac0ffffffff0a6f0301bac1ffffff00");
  EXPECT_EQ(sent(), (std::vector<Sent>{{kPeer, result(kBvlcSuccess), false}}));
  EXPECT_EQ(file_text(), "0A6F0101BAC0FFFFFFFF\r0A6F0301BAC1FFFFFF00\r");
  receive(kPeer, "81020004");
  EXPECT_EQ(sent()[0].frame, "810300180a6f0101bac0ffffffff0a6f0301bac1ffffff00");

  // Writes that are empty or cut short get a NAK and leave both the table and the file as they
  // were.
  for (const char* bad : {"81010004", "8101000d0a6f0101bac0ffffff"}) {
    receive(kPeer, bad);
    EXPECT_EQ(sent(), (std::vector<Sent>{{kPeer, result(kBvlcWriteBdtNak), false}})) << bad;
  }
  EXPECT_EQ(link()->bdt.size(), 2u);
  EXPECT_EQ(file_text(), "0A6F0101BAC0FFFFFFFF\r0A6F0301BAC1FFFFFF00\r");
}

TEST_F(Bbmd, ARegisteredForeignDeviceIsListedUntilItsTimeRunsOut)
{
  open_bbmd();
  receive(kForeign, "810500060064");  // 100 s
  EXPECT_EQ(sent(), (std::vector<Sent>{{kForeign, result(kBvlcSuccess), false}}));
  receive(kPeer, "81060004");
  // 0x82 is 130 seconds remaining: the 100 registered plus 30.
  EXPECT_EQ(sent()[0].frame, "8107000e0a6f0301bac000640082");
  // After 129 ticks one second remains, and the next tick drops the entry.
  tick_seconds(129);
  receive(kPeer, "81060004");
  EXPECT_EQ(sent()[0].frame, "8107000e0a6f0301bac000640001");
  tick_seconds(1);
  receive(kPeer, "81060004");
  EXPECT_EQ(sent()[0].frame, "81070004");
}

TEST_F(Bbmd, RegisterAndDeleteNeedTheirFullLength)
{
  open_bbmd();
  // Each registration here is short or long by at least one octet, so it is refused.
  for (const char* bad : {"8105000500", "81050004", "81050007007800"}) {
    receive(kForeign, bad);
    EXPECT_EQ(sent(), (std::vector<Sent>{{kForeign, result(kBvlcRegisterForeignDeviceNak), false}})) << bad;
  }
  receive(kForeign, "810500060078");
  sent();
  for (const char* bad : {"810800090a6f0301ba", "81080004", "8108000b0a6f0301bac000"}) {
    receive(kPeer, bad);
    EXPECT_EQ(sent(), (std::vector<Sent>{{kPeer, result(kBvlcDeleteFdtEntryNak), false}})) << bad;
  }
  receive(kPeer, "8108000a0a6f0301bac0");
  EXPECT_EQ(sent(), (std::vector<Sent>{{kPeer, result(kBvlcSuccess), false}}));
  // A second delete finds no entry and gets a NAK.
  receive(kPeer, "8108000a0a6f0301bac0");
  EXPECT_EQ(sent(), (std::vector<Sent>{{kPeer, result(kBvlcDeleteFdtEntryNak), false}}));
}

TEST_F(Bbmd, AFullForeignDeviceTableRefusesTheNextDevice)
{
  open_bbmd();
  receive(kForeign, "81050006003c");
  receive(kForeign2, "81050006003c");
  sent();
  // The limit of two is reached, so a third device is refused.
  receive({0x0A6F0303, 47808}, "81050006003c");
  EXPECT_EQ(sent()[0].frame, result(kBvlcRegisterForeignDeviceNak));
}

TEST_F(Bbmd, DistributeGoesToTheSubnetThePeersAndTheOtherForeignDevices)
{
  open_bbmd();
  receive(kForeign, "81050006003c");
  receive(kForeign2, "81050006003c");
  sent();
  receive(kForeign, "8109000c0120ffff00ff1008");
  // The forwarded NPDU carries the foreign device's address as originator and reaches the subnet,
  // the peer BBMD and the other foreign device, but not the sender.
  const std::string forwarded = "81040012" "0a6f0301bac0" "0120ffff00ff1008";
  EXPECT_EQ(sent(), (std::vector<Sent>{{kLocalBroadcast, forwarded, true},
                                        {kPeerBbmd, forwarded, false},
                                        {kForeign2, forwarded, false}}));
  EXPECT_TRUE(delivered().empty());
  // The subnet copy comes back from ourselves and goes up once, from the foreign device.
  receive(kOwn, forwarded);
  EXPECT_TRUE(sent().empty());
  auto up = delivered();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].source, bip_to_bacnet_address(1, kForeign));
}

TEST_F(Bbmd, ALocalBroadcastGoesToThePeersAndForeignDevicesAndUp)
{
  open_bbmd();
  receive(kForeign, "81050006003c");
  sent();
  receive(kPeer, "810b000c0120ffff00ff1008");
  const std::string forwarded = "81040012" "0a6f0102bac0" "0120ffff00ff1008";
  // A broadcast from the subnet goes to peers and foreign devices but is not rebroadcast locally,
  // and it goes up once.
  EXPECT_EQ(sent(), (std::vector<Sent>{{kPeerBbmd, forwarded, false}, {kForeign, forwarded, false}}));
  EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(Bbmd, AForwardFromAPeerIsRebroadcastAndGoesUpWhenItComesBack)
{
  open_bbmd();
  receive(kForeign, "81050006003c");
  sent();
  const std::string forwarded = "81040012" "0a6f0202bac0" "0120ffff00ff1008";
  receive(kPeerBbmd, forwarded);
  EXPECT_EQ(sent(), (std::vector<Sent>{{kLocalBroadcast, forwarded, true}, {kForeign, forwarded, false}}));
  // Nothing goes up yet: delivery waits for the local rebroadcast to come back.
  EXPECT_TRUE(delivered().empty());
  receive(kOwn, forwarded);
  EXPECT_TRUE(sent().empty());
  auto up = delivered();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].source, bip_to_bacnet_address(1, {0x0A6F0202, 47808}));
}

TEST_F(Bbmd, AForwardThatReachedTheSubnetAlreadyGoesUpAtOnce)
{
  open_bbmd();
  receive(kForeign, "81050006003c");
  receive(kPeer, "810100220a6f0101bac0ffffffff0a6f0201bac0ffffffff0a6f0102bac0ffffffff");
  sent();
  const std::string forwarded = "81040012" "0a6f0202bac0" "0120ffff00ff1008";
  // A peer's forward as a broadcast, a peer's on our own subnet, a stranger's from elsewhere.
  const std::pair<BipAddress, uint32_t> cases[] = {
      {kPeerBbmd, 0x0A6F01FF}, {kPeerBbmd, 0xFFFFFFFF}, {kPeer, kOwnIp}, {{0x0A6F0202, 47808}, kOwnIp}};
  for (auto [from, to] : cases) {
    wire_.inbox.push_back({from, bytes(forwarded)});
    wire_.destination = to;
    bacnetip_run_pass(port_.get());
    EXPECT_EQ(sent(), (std::vector<Sent>{{kForeign, forwarded, false}})) << std::hex << from.ip << " to " << to;
    EXPECT_EQ(delivered().size(), 1u);
  }
}

TEST_F(Bbmd, WithoutAHostMaskForItselfAForwardGoesUpAtOnce)
{
  open_bbmd();
  receive(kPeer, "810100180a6f0101bac0ffffff000a6f0201bac0ffffffff");
  sent();
  receive(kPeerBbmd, "81040012" "0a6f0202bac0" "0120ffff00ff1008");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(delivered().size(), 1u);
  // A peer behind a subnet mask gets a directed broadcast.
  receive(kPeer, "810b000c0120ffff00ff1008");
  receive(kPeer, "810100180a6f0101bac0ffffffff0a6f0201bac0ffffff00");
  sent();
  receive(kPeer, "810b000c0120ffff00ff1008");
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].to, (BipAddress{0x0A6F02FF, 47808}));
  EXPECT_TRUE(out[0].broadcast);
}

}  // namespace
