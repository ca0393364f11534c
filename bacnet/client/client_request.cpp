#include "bacnet/client/client_request.h"

#include "bacnet/application/application_layer.h"
#include "bacnet/binding/address_binding.h"
#include "bacnet/client/client_call.h"
#include "bacnet/client/device_discovery.h"
#include "bacnet/codec/pdu.h"
#include "bacnet/codec/pdu_buffer.h"
#include "bacnet/foundation/os_wrappers.h"
#include "bacnet/foundation/stack_wake.h"
#include "bacnet/network/network_main.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kTimeoutMin = 3000;
constexpr int32_t kTimeoutMax = 30000;
constexpr int32_t kRetriesMax = 10;

// How the service data of one choice is made: by an encoder of the codec, not at all (the
// service has no parameters), or never (the terminal services are not offered).
enum class Coding { Refused, Empty, Encode };
using Encoder = int (*)(pdu_buffer* buffer, const void* request);
struct ServiceCoding {
  Coding coding = Coding::Refused;
  Encoder encoder = nullptr;
};

template <class Record, int (*Encode)(pdu_buffer*, const Record*)>
int encode_as(pdu_buffer* buffer, const void* request)
{
  return request ? Encode(buffer, static_cast<const Record*>(request)) : PDU_ENCODE_FAILED;
}

constexpr ServiceCoding encode(Encoder encoder) { return {Coding::Encode, encoder}; }
constexpr ServiceCoding kEmpty{Coding::Empty, nullptr};
constexpr ServiceCoding kRefused{Coding::Refused, nullptr};

// Confirmed services by choice; choices from 30 on go without service data.
constexpr std::array<ServiceCoding, 30> kConfirmedCoding = {
    encode(encode_as<AcknowledgeAlarmRequest, pdu_encode_acknowledge_alarm_request>),  // 0
    encode(encode_as<CovNotificationRequest, pdu_encode_confirmed_cov_notification_request>),  // 1
    encode(encode_as<EventNotificationRequest, pdu_encode_event_notification_request>),  // 2
    kEmpty,    // 3 GetAlarmSummary
    encode(encode_as<GetEnrollmentSummaryRequest, pdu_encode_get_enrollment_summary_request>),  // 4
    encode(encode_as<SubscribeCovRequest, pdu_encode_subscribe_cov_request>),  // 5
    encode(encode_as<AtomicReadFileRequest, pdu_encode_atomic_read_file_request>),
    encode(encode_as<AtomicWriteFileRequest, pdu_encode_atomic_write_file_request>),
    encode(encode_as<ListElementRequest, pdu_encode_list_element_request>),  // 8 AddListElement
    encode(encode_as<ListElementRequest, pdu_encode_list_element_request>),  // 9 RemoveListElement
    encode(encode_as<CreateObjectRequest, pdu_encode_create_object_request>),  // 10
    encode(encode_as<BACnetObjectId, pdu_encode_object_identifier>),  // 11 DeleteObject
    encode(encode_as<ReadPropertyRequest, pdu_encode_read_property_request>),
    encode(encode_as<ReadPropertyConditionalRequest, pdu_encode_read_property_conditional_request>),  // 13
    encode(encode_as<ReadPropertyMultipleRequest, pdu_encode_read_property_multiple_request>),
    encode(encode_as<WritePropertyRequest, pdu_encode_write_property_request>),
    encode(encode_as<WritePropertyMultipleRequest, pdu_encode_write_property_multiple_request>),  // 16
    encode(encode_as<DeviceCommunicationControlRequest, pdu_encode_device_communication_control_request>),  // 17
    encode(encode_as<PrivateTransferRequest, pdu_encode_private_transfer_request>),  // 18
    encode(encode_as<TextMessageRequest, pdu_encode_text_message_request>),  // 19
    encode(encode_as<ReinitializeDeviceRequest, pdu_encode_reinitialize_device_request>),  // 20
    kRefused,  // 21 VT-Open: the terminal services are not offered
    kRefused,  // 22 VT-Close
    kRefused,  // 23 VT-Data
    encode(encode_as<AuthenticateRequest, pdu_encode_authenticate_request>),  // 24
    encode(encode_as<RequestKeyRequest, pdu_encode_request_key_request>),  // 25
    encode(encode_as<ReadRangeRequest, pdu_encode_read_range_request>),  // 26
    kEmpty,    // 27
    kEmpty,    // 28
    encode(encode_as<GetEventInformationRequest, pdu_encode_get_event_information_request>),  // 29
};

// Unconfirmed services by choice; choices from 10 on go without service data.
constexpr std::array<ServiceCoding, 10> kUnconfirmedCoding = {
    encode(encode_as<IAmRequest, pdu_encode_iam_request>),
    encode(encode_as<IHaveRequest, pdu_encode_ihave_request>),
    encode(encode_as<CovNotificationRequest, pdu_encode_unconfirmed_cov_notification_request>),  // 2
    encode(encode_as<EventNotificationRequest, pdu_encode_event_notification_request>),  // 3
    encode(encode_as<PrivateTransferRequest, pdu_encode_private_transfer_request>),  // 4
    encode(encode_as<TextMessageRequest, pdu_encode_text_message_request>),  // 5
    encode(encode_as<BACnetDateTime, pdu_encode_datetime>),
    encode(encode_as<WhoHasRequest, pdu_encode_who_has_request>),
    encode(encode_as<WhoIsRequest, pdu_encode_who_is_request>),
    encode(encode_as<BACnetDateTime, pdu_encode_datetime>),
};

// The encoded service data, released with its owner.
class Encoded {
public:
  Encoded() = default;
  Encoded(const Encoded&) = delete;
  Encoded& operator=(const Encoded&) = delete;
  ~Encoded() { pdu_buffer_free(&buffer_); }
  pdu_buffer* buffer() { return &buffer_; }
  std::span<const uint8_t> bytes() const { return {buffer_.data, buffer_.pos}; }

private:
  pdu_buffer buffer_{};
};

template <std::size_t N>
bool encode_request(const std::array<ServiceCoding, N>& table, uint8_t choice, const void* request, Encoded* out)
{
  ServiceCoding coding = choice < table.size() ? table[choice] : kEmpty;
  switch (coding.coding) {
  case Coding::Empty: return true;
  case Coding::Encode: return coding.encoder(out->buffer(), request) == 0;
  case Coding::Refused: break;
  }
  return false;
}

struct ParkedRequest {
  int32_t countdown = 0;  // 0: free
  int32_t device = -1;
  ApduRequest request;    // its data span is set when it is sent
  std::vector<uint8_t> data;
  void* user_data = nullptr;
  ClientRequestCallback callback = nullptr;
};

// Who a notification is owed to: the device instance, or the address when one is given.
struct RecipientKey {
  int32_t device = -1;
  uint32_t network = 0;
  std::array<uint8_t, 6> mac{};
  uint8_t mac_len = 0;
  auto operator<=>(const RecipientKey&) const = default;
};

RecipientKey recipient_of(int32_t device, const BACnetAddress* address)
{
  RecipientKey key;
  if (!address) {
    key.device = device;
    return key;
  }
  key.network = address->network;
  std::copy(std::begin(address->mac), std::end(address->mac), key.mac.begin());
  key.mac_len = address->mac_len;
  return key;
}

// The confirmed and the unconfirmed services number their choices each from 0, so that 2 is
// the COV notification of the one and the event notification of the other. Each has a type
// of its own here: a choice of the one does not compare with a choice of the other.
enum class ConfirmedChoice : uint8_t {
  CovNotification = SERVICE_CONFIRMED_COV_NOTIFICATION,
  EventNotification = SERVICE_CONFIRMED_EVENT_NOTIFICATION,
};
enum class UnconfirmedChoice : uint8_t {
  CovNotification = SERVICE_UNCONFIRMED_COV_NOTIFICATION,
  EventNotification = SERVICE_UNCONFIRMED_EVENT_NOTIFICATION,
};

// What a notification reports on: one COV subscription (subscriber process, initiating device,
// monitored object), or the events of one object to one process. A COV and an event key never
// match, whatever their numbers.
enum class Reported : uint8_t { Cov, Event };
struct NotificationKey {
  Reported reported = Reported::Cov;
  uint32_t process = 0;
  uint32_t device = 0;
  uint32_t object_type = 0;
  uint32_t object_instance = 0;
  auto operator<=>(const NotificationKey&) const = default;
};

NotificationKey cov_key(uint32_t process, uint32_t device, const BACnetObjectId& object)
{
  return {Reported::Cov, process, device, object.type, object.instance};
}

NotificationKey key_of(Reported reported, const void* request)
{
  if (reported == Reported::Cov) {
    const auto* n = static_cast<const CovNotificationRequest*>(request);
    return cov_key(n->process_id, n->device.instance, n->object);
  }
  const auto* n = static_cast<const EventNotificationRequest*>(request);
  return {Reported::Event, n->process_id, n->device.instance, n->object.type, n->object.instance};
}

Reported reported_by(ConfirmedChoice choice)
{
  return choice == ConfirmedChoice::CovNotification ? Reported::Cov : Reported::Event;
}

Reported reported_by(UnconfirmedChoice choice)
{
  return choice == UnconfirmedChoice::CovNotification ? Reported::Cov : Reported::Event;
}

// A notification that waits for its recipient's turn, encoded, addressed as its sender gave it.
struct OwedNotification {
  ClientRequestCallback callback = nullptr;  // confirmed ones
  void* user_data = nullptr;
  int port_index = -1;  // unconfirmed ones
  int32_t address_device = -1;
  int32_t device = -1;  // confirmed: the recipient; unconfirmed: the park device
  bool has_address = false;
  BACnetAddress address{};
  uint8_t service_choice = 0;  // as sent
  NotificationKey key;
  // Seconds it may still wait while its recipient has no address.
  int32_t countdown = kClientParkCountdown;
  std::vector<uint8_t> data;
  const BACnetAddress* address_or_null() const { return has_address ? &address : nullptr; }
};

// What a recipient's confirmed notifications have shown so far, in the order in which the line
// serves the standings: one that answers first, then one that answered before, then those
// that never did, the new ones before those that stayed silent.
enum class Standing : uint8_t {
  Answering,  // it answered the last one that ended
  Lapsed,     // it answered one before, not the last one
  Untried,    // none has ended yet
  Failed,     // none was answered
};

Standing after_end(Standing before, bool answered)
{
  if (answered)
    return Standing::Answering;
  return before == Standing::Answering || before == Standing::Lapsed ? Standing::Lapsed : Standing::Failed;
}

// One in flight, and out of the doubtful recipients' share of the transactions.
bool doubtful(Standing s) { return s != Standing::Answering; }

// A recipient's place in the line of those that may start a confirmed notification: the
// lowest is served first.
struct Place {
  Standing standing = Standing::Answering;
  // Untried ones newest first (the complement of their arrival), so that a newcomer does not
  // wait for a crowd's round; the others in turn, by the ticket drawn on lining up.
  uint64_t order = 0;
  RecipientKey recipient;
  auto operator<=>(const Place&) const = default;
};

// A recipient's turn among those owed unconfirmed notifications.
struct Turn {
  uint64_t ticket = 0;
  RecipientKey recipient;
  auto operator<=>(const Turn&) const = default;
};

// What one recipient is owed, what it holds, and its standing.
struct Recipient {
  std::vector<OwedNotification> confirmed;    // oldest first
  std::vector<OwedNotification> unconfirmed;  // oldest first
  // The keys of its confirmed ones sent and not yet ended: a newer notification of one waits
  // until the older one has ended, so that a retry of the older cannot arrive after it.
  std::vector<NotificationKey> in_flight;
  Standing standing = Standing::Untried;
  // Named by device instance, and found without an address: what waits for it stays until the
  // binding arrives or the countdowns run out, and it lines up for nothing meanwhile.
  bool unbound = false;
  uint64_t arrival = 0;        // the ticket drawn when it became known
  int64_t known_since_ms = 0;  // on the monotonic clock
  std::optional<Place> place;  // while it may start a confirmed one
  std::optional<Turn> turn;    // while an unconfirmed one may go
  bool idle() const { return confirmed.empty() && unconfirmed.empty() && in_flight.empty(); }
  std::size_t share() const { return doubtful(standing) ? 1 : kClientNotificationsPerRecipient; }
};

// A confirmed notification on its way: it gives its recipient's share back when it ends.
struct InFlight {
  uint64_t epoch = 0;
  RecipientKey recipient;
  NotificationKey key;
  bool doubtful = false;  // counted among the doubtful recipients' transactions
  bool plain = false;     // and among those of the doubtful ones without a claim
  ClientRequestCallback callback = nullptr;
  void* user_data = nullptr;
};

struct ClientState {
  int32_t apdu_timeout = kTimeoutMin;
  int32_t retries = 0;
  uint8_t invoke_id = 0;                              // under the lock
  std::array<ParkedRequest, kClientParkedRequests> parked;  // under the lock
  // Told of every request and notification dropped at a bound, whatever the trace option.
  DriverLogFunction notice = nullptr;
  // Under the lock: every known recipient; the two lines; the tickets drawn so far; the
  // start-up an in-flight notification belongs to; the transactions of doubtful recipients.
  std::map<RecipientKey, Recipient> recipients;
  std::set<Place> line;
  std::set<Turn> unconfirmed_line;
  uint64_t tickets = 0;
  uint64_t epoch = 0;
  std::size_t doubtful_in_flight = 0;
  std::size_t plain_in_flight = 0;
  // Tells which recipients something names (stack thread).
  ClientNamingHook naming = nullptr;
};

ClientState g;
std::atomic<int> g_communication_state{kCommunicationEnabled};

// A request that cannot be completed any more: its requester learns it at once.
struct Failure {
  ClientRequestCallback callback;
  void* user_data;
};

void fail(const Failure& f)
{
  if (f.callback)
    f.callback(f.user_data, 0, BACnetAddress{}, ClientResult{});
}

constexpr int kDroppedLogLevel = 1;

void log_dropped(DriverLogFunction log, const char* text)
{
  if (log)
    log(kDroppedLogLevel, text);
}

DriverLogFunction notice()
{
  DRIVER_LOCK_SCOPE();
  return g.notice;
}

int send_unconfirmed_wrapper(int port_index, int32_t address_device, uint8_t choice, const void* request)
{
  return client_send_unconfirmed(port_index, address_device, -1, nullptr, choice, request);
}

// Parks a request for a device without an address. The device's I-Am may come back between
// the look-up that asked for it and the parking: the request then leaves at once, not with
// the next second's look at the parked requests.
int park_until_bound(int32_t device, const ApduRequest& request, std::span<const uint8_t> data, void* user_data,
                     ClientRequestCallback callback)
{
  if (client_park_request(device, request, data, user_data, callback) != 0) {
    log_dropped(notice(), "Request dropped: every parked place is taken");
    return -1;
  }
  BACnetAddress address{};
  if (address_binding_get_device_address(device, &address) == 0 && address.mac_len != 0)
    client_send_bound_parked();
  return 0;
}

// Communication lets the device send confirmed requests of its own, and the request encodes.
bool encode_confirmed(uint8_t service_choice, const void* request, Encoded* out)
{
  return client_get_communication_state() == kCommunicationEnabled &&
         encode_request(kConfirmedCoding, service_choice, request, out);
}

// Where a request goes: known, not yet (the device is being looked for), or never (it can have
// no address).
enum class Destination { Known, Unbound, Never };

// The destination of a confirmed request: `address`, or the bound address of `device` with its
// largest APDU and its use count as invoke id.
Destination confirmed_destination(int32_t device, const BACnetAddress* address, ApduRequest* r)
{
  if (address) {
    r->destination = *address;
    r->max_apdu_code = kClientDefaultMaxApduCode;
    r->invoke_id = client_next_invoke_id();
  } else {
    DeviceBinding binding;
    int bound = address_binding_use_device(device, &binding);
    // No record can exist for this device (no instance, or the table is full): it could
    // never be bound, so waiting for it would only delay the failure.
    if (bound < 0)
      return Destination::Never;
    if (bound == 0) {
      r->destination = binding.address;
      r->max_apdu_code = binding.max_apdu_code;
      r->invoke_id = uint8_t(binding.use_count);
    }
  }
  return r->destination.mac_len != 0 ? Destination::Known : Destination::Unbound;
}

ApduRequest request_of(uint32_t kind, uint8_t service_choice, std::span<const uint8_t> data)
{
  ApduRequest r;
  r.kind = kind;
  r.service_choice = service_choice;
  r.data = data;
  return r;
}

// The encoded request to its address, or to the bound address of `device` (parked while
// it has none).
int send_encoded(ClientRequestCallback callback, void* user_data, int32_t device, const BACnetAddress* address,
                 uint8_t service_choice, std::span<const uint8_t> data)
{
  ApduRequest r = request_of(kRequestConfirmed, service_choice, data);
  switch (confirmed_destination(device, address, &r)) {
  case Destination::Known: return application_layer_send_request(-1, callback, user_data, r);
  case Destination::Unbound: return park_until_bound(device, r, data, user_data, callback);
  case Destination::Never: break;
  }
  return -1;
}

// Communication lets the device send the unconfirmed request, and it encodes.
bool encode_unconfirmed(uint8_t service_choice, const void* request, Encoded* out)
{
  int state = client_get_communication_state();
  if (state == kCommunicationDisabled || (state == kCommunicationInitiationDisabled && service_choice != SERVICE_I_AM))
    return false;
  return encode_request(kUnconfirmedCoding, service_choice, request, out);
}

// The destination of an unconfirmed request, as `client_send_unconfirmed` says; an empty one is
// a broadcast.
Destination unconfirmed_destination(int32_t address_device, int32_t park_device, const BACnetAddress* address,
                                    BACnetAddress* out)
{
  if (address_device >= 0) {
    // Meant for one device: never broadcast in its place.
    if (address_binding_get_device_address(address_device, out) != 0 || out->mac_len == 0)
      return Destination::Never;
  } else if (address) {
    *out = *address;
  } else if (park_device >= 0) {
    DeviceBinding binding;
    if (address_binding_use_device(park_device, &binding) == 0)
      *out = binding.address;
  }
  return out->mac_len == 0 && park_device >= 0 ? Destination::Unbound : Destination::Known;
}

// The encoded unconfirmed request, addressed as `client_send_unconfirmed` says.
int send_unconfirmed_encoded(int port_index, int32_t address_device, int32_t park_device, const BACnetAddress* address,
                             uint8_t service_choice, std::span<const uint8_t> data)
{
  ApduRequest r = request_of(kRequestUnconfirmed, service_choice, data);
  switch (unconfirmed_destination(address_device, park_device, address, &r.destination)) {
  case Destination::Known: return application_layer_send_request(port_index, nullptr, nullptr, r);
  case Destination::Unbound: return park_until_bound(park_device, r, data, nullptr, nullptr);
  case Destination::Never: break;
  }
  return -1;
}

// ---- Notifications owed per recipient ----------------------------------------------------

OwedNotification owed_notification(int32_t device, const BACnetAddress* address, uint8_t service_choice,
                                   NotificationKey key, const Encoded& encoded)
{
  OwedNotification n;
  n.device = device;
  n.has_address = address != nullptr;
  if (address)
    n.address = *address;
  n.service_choice = service_choice;
  n.key = key;
  n.data.assign(encoded.bytes().begin(), encoded.bytes().end());
  return n;
}

enum class Owing { Added, Replaced, Refused };

// Owes `n` in `queue`: a COV notification in the place of the one that waits for the same
// subscription (handed back in `replaced`), else last; refused at the bound.
Owing owe(std::vector<OwedNotification>& queue, OwedNotification&& n, OwedNotification* replaced)
{
  if (n.key.reported == Reported::Cov) {
    auto same = std::find_if(queue.begin(), queue.end(), [&](const OwedNotification& w) { return w.key == n.key; });
    if (same != queue.end()) {
      *replaced = std::exchange(*same, std::move(n));
      return Owing::Replaced;
    }
  }
  if (queue.size() >= kClientWaitingNotifications)
    return Owing::Refused;
  queue.push_back(std::move(n));
  return Owing::Added;
}

bool key_in_flight(const Recipient& r, const NotificationKey& key)
{
  return std::find(r.in_flight.begin(), r.in_flight.end(), key) != r.in_flight.end();
}

// Its oldest confirmed notification whose key has no older one in flight.
std::vector<OwedNotification>::iterator next_confirmed(Recipient& r)
{
  return std::find_if(r.confirmed.begin(), r.confirmed.end(),
                      [&](const OwedNotification& w) { return !key_in_flight(r, w.key); });
}

// The recipient, made known (and its arrival noted) when it is not. Under the lock.
std::pair<const RecipientKey, Recipient>& known(const RecipientKey& key)
{
  auto [it, made] = g.recipients.try_emplace(key);
  if (made) {
    it->second.arrival = ++g.tickets;
    it->second.known_since_ms = os_monotonic_ms();
  }
  return *it;
}

// Client transactions the confirmed notifications may take now: the free ones beyond the
// reserve.
std::size_t transactions_for_notifications()
{
  std::size_t free = client_free_transactions();
  return free > kClientReservedTransactions ? free - kClientReservedTransactions : 0;
}

// The recipient holds less than its share and is bound as far as known. Under the lock.
bool below_share(const Recipient& r) { return !r.unbound && r.in_flight.size() < r.share(); }

// A doubtful recipient with a claim to the kept places: one that answered before, or one that
// has just come (for the APDU timeout since it became known).
bool has_claim(const Recipient& r)
{
  return r.standing == Standing::Lapsed ||
         (r.standing == Standing::Untried &&
          os_monotonic_ms() - r.known_since_ms < application_layer_get_apdu_timeout());
}

// A transaction for the recipient would not take a doubtful place that is not free to it.
bool place_free(const Recipient& r)
{
  return !doubtful(r.standing) ||
         (g.doubtful_in_flight < kClientDoubtfulTransactions &&
          (g.plain_in_flight < kClientDoubtfulTransactions - kClientKeptTransactions || has_claim(r)));
}

// The place the recipient takes on lining up now.
Place place_for(const RecipientKey& key, const Recipient& r)
{
  return {r.standing, r.standing == Standing::Untried ? ~r.arrival : ++g.tickets, key};
}

// Moves a recipient's spot in a line from `at` to `wanted` (none: out of the line).
template <class Spot>
void move_to(std::set<Spot>& line, std::optional<Spot>& at, const std::optional<std::type_identity_t<Spot>>& wanted)
{
  if (at == wanted)
    return;
  if (at)
    line.erase(*at);
  at = wanted;
  if (at)
    line.insert(*at);
}

// Puts the recipient in the lines it belongs to after a change, and takes it out of the others:
// the confirmed line while it may start one (in the place it has while its standing stays), the
// unconfirmed one while one may go. Every change of what a recipient is owed, holds or shows
// ends here. Under the lock.
void line_up(const RecipientKey& key, Recipient& r)
{
  std::optional<Place> place;
  if (below_share(r) && next_confirmed(r) != r.confirmed.end())
    place = r.place && r.place->standing == r.standing ? r.place : place_for(key, r);
  move_to(g.line, r.place, place);
  std::optional<Turn> turn;
  if (!r.unbound && !r.unconfirmed.empty())
    turn = r.turn ? r.turn : Turn{++g.tickets, key};
  move_to(g.unconfirmed_line, r.turn, turn);
}

// Nobody waits in the line before where the recipient would take its place. Under the lock.
bool first_in_line(const RecipientKey& key, const Recipient& r)
{
  return g.line.empty() ||
         Place{r.standing, r.standing == Standing::Untried ? ~r.arrival : g.tickets + 1, key} < *g.line.begin();
}

// Unconfirmed notifications that may be queued now for the port at `port` (-1: every port):
// each goes through the request ring into the port's send queue, so the ring's requests and
// that port's frames count, and no other port's.
std::size_t room_for_unconfirmed(int port)
{
  std::size_t frames = 0;
  if (port >= 0)
    frames = network_port_queued(port);
  else
    for (std::size_t p = 0; p < network_port_count(); ++p)
      frames = std::max(frames, network_port_queued(int(p)));
  std::size_t queued = application_layer_queued_requests() + frames;
  return queued < kClientUnconfirmedQueued ? kClientUnconfirmedQueued - queued : 0;
}

// The port an unconfirmed notification leaves on, as far as known now (-1: not known, or
// every port).
int port_of(const OwedNotification& n)
{
  if (n.port_index >= 0)
    return n.port_index;
  BACnetAddress destination{};
  if (n.has_address)
    destination = n.address;
  else if (address_binding_get_device_address(n.address_device >= 0 ? n.address_device : n.device, &destination) != 0)
    return -1;
  return destination.mac_len != 0 ? network_port_index_for(destination) : -1;
}

// Takes the recipient's share for `n`; the caller lines the recipient up again.
std::unique_ptr<InFlight> start_in_flight(const RecipientKey& key, Recipient& r, const OwedNotification& n)
{
  r.in_flight.push_back(n.key);
  bool is_doubtful = doubtful(r.standing), plain = is_doubtful && !has_claim(r);
  g.doubtful_in_flight += is_doubtful;
  g.plain_in_flight += plain;
  return std::make_unique<InFlight>(InFlight{g.epoch, key, n.key, is_doubtful, plain, n.callback, n.user_data});
}

// Gives the share back to its recipient (under the lock); `answered` tells whether the
// recipient answered it (nothing known when it was never sent).
void end_in_flight(const InFlight& f, std::optional<bool> answered)
{
  auto it = g.recipients.find(f.recipient);
  if (f.epoch != g.epoch || it == g.recipients.end())
    return;
  Recipient& r = it->second;
  g.doubtful_in_flight -= f.doubtful;
  g.plain_in_flight -= f.plain;
  auto k = std::find(r.in_flight.begin(), r.in_flight.end(), f.key);
  if (k != r.in_flight.end())
    r.in_flight.erase(k);
  if (answered)
    r.standing = after_end(r.standing, *answered);
  line_up(it->first, r);
  // The recipient's next one may go now: the next pass starts at once, not after the idle wait.
  if (!r.confirmed.empty() || f.doubtful)
    stack_wake();
}

// The completion of every confirmed notification, before its sender's own.
void notification_ended(void* user_data, int success, const BACnetAddress& destination, const ClientResult& result)
{
  std::unique_ptr<InFlight> f(static_cast<InFlight*>(user_data));
  {
    DRIVER_LOCK_SCOPE();
    end_in_flight(*f, success == 1 || result.present);
  }
  if (f->callback)
    f->callback(f->user_data, success, destination, result);
}

// Owes again, first, a notification that found its recipient without an address; the
// recipient waits for its binding. Under the lock.
void owe_until_bound(const RecipientKey& key, std::vector<OwedNotification> Recipient::*queue, OwedNotification&& n)
{
  auto& [k, r] = known(key);
  (r.*queue).insert((r.*queue).begin(), std::move(n));
  r.unbound = true;
  line_up(k, r);
}

enum class Sending { Sent, Unbound, Failed };

// Sends a confirmed notification that was given its share; the share is given back unless it
// was sent. One whose recipient has no address yet is owed again.
Sending send_in_flight(std::unique_ptr<InFlight> flight, OwedNotification&& n)
{
  ApduRequest r = request_of(kRequestConfirmed, n.service_choice, n.data);
  Destination destination = client_get_communication_state() == kCommunicationEnabled
                                ? confirmed_destination(n.device, n.address_or_null(), &r)
                                : Destination::Never;
  // From here on its completion owns the record.
  if (destination == Destination::Known &&
      application_layer_send_request(-1, notification_ended, flight.get(), r) == 0) {
    flight.release();
    return Sending::Sent;
  }
  DRIVER_LOCK_SCOPE();
  bool owed = destination == Destination::Unbound && flight->epoch == g.epoch;
  if (owed)
    owe_until_bound(flight->recipient, &Recipient::confirmed, std::move(n));
  end_in_flight(*flight, std::nullopt);
  return owed ? Sending::Unbound : Sending::Failed;
}

void log_unsent(DriverLogFunction log) { log_dropped(log, "Confirmed notification dropped: it could not be sent"); }

// A confirmed notification goes out now only when nobody waits before it (for its recipient,
// or in the line), its recipient is below its share and a transaction beyond the reserve and
// its kind of place are free; otherwise it waits its turn, so that a burst beyond the
// transactions is not dropped.
int send_notification(ClientRequestCallback callback, void* user_data, int32_t device, const BACnetAddress* address,
                      ConfirmedChoice choice, const void* request)
{
  Encoded encoded;
  uint8_t service_choice = uint8_t(choice);
  if (!encode_confirmed(service_choice, request, &encoded))
    return -1;
  OwedNotification n = owed_notification(device, address, service_choice, key_of(reported_by(choice), request),
                                         encoded);
  n.callback = callback;
  n.user_data = user_data;
  RecipientKey key = recipient_of(device, address);
  // Asked before the lock is taken: the application layer takes it itself.
  bool transaction_free = transactions_for_notifications() > 0;
  std::unique_ptr<InFlight> flight;
  OwedNotification replaced;
  Owing owing = Owing::Added;
  DriverLogFunction log;
  {
    DRIVER_LOCK_SCOPE();
    log = g.notice;
    auto& [k, r] = known(key);
    if (r.confirmed.empty() && below_share(r) && !key_in_flight(r, n.key) && transaction_free && place_free(r) &&
        first_in_line(k, r))
      flight = start_in_flight(k, r, n);
    else
      owing = owe(r.confirmed, std::move(n), &replaced);
    line_up(k, r);
  }
  if (flight) {
    if (send_in_flight(std::move(flight), std::move(n)) != Sending::Failed)
      return 0;
    log_unsent(log);
    return -1;
  }
  if (owing == Owing::Replaced)
    fail({replaced.callback, replaced.user_data});  // its newer state goes in its place
  if (owing != Owing::Refused)
    return 0;
  log_dropped(log, "Confirmed notification dropped: too many wait for its recipient");
  return -1;
}

// Sends an owed unconfirmed notification; one whose recipient has no address yet is owed again.
Sending send_owed_unconfirmed(const RecipientKey& key, OwedNotification&& n)
{
  ApduRequest r = request_of(kRequestUnconfirmed, n.service_choice, n.data);
  switch (unconfirmed_destination(n.address_device, n.device, n.address_or_null(), &r.destination)) {
  case Destination::Known:
    return application_layer_send_request(n.port_index, nullptr, nullptr, r) == 0 ? Sending::Sent : Sending::Failed;
  case Destination::Unbound: {
    DRIVER_LOCK_SCOPE();
    owe_until_bound(key, &Recipient::unconfirmed, std::move(n));
    return Sending::Unbound;
  }
  case Destination::Never: break;
  }
  return Sending::Failed;
}

void log_unqueued(DriverLogFunction log)
{
  log_dropped(log, "Unconfirmed notification dropped: it could not be queued");
}

// An unconfirmed notification goes out now only when none waits before it for its recipient
// and the ring and its port have room; otherwise it waits its turn.
int send_unconfirmed_notification(int port_index, int32_t address_device, int32_t park_device,
                                  const BACnetAddress* address, UnconfirmedChoice choice, const void* request)
{
  Encoded encoded;
  uint8_t service_choice = uint8_t(choice);
  if (!encode_unconfirmed(service_choice, request, &encoded))
    return -1;
  OwedNotification n = owed_notification(park_device, address, service_choice, key_of(reported_by(choice), request),
                                         encoded);
  n.port_index = port_index;
  n.address_device = address_device;
  RecipientKey key = address_device >= 0 ? recipient_of(address_device, nullptr) : recipient_of(park_device, address);
  bool room = room_for_unconfirmed(port_of(n)) > 0;  // before the lock, as above
  bool now = false;
  OwedNotification replaced;
  Owing owing = Owing::Added;
  DriverLogFunction log;
  {
    DRIVER_LOCK_SCOPE();
    log = g.notice;
    auto& [k, r] = known(key);
    now = r.unconfirmed.empty() && !r.unbound && room;
    if (!now)
      owing = owe(r.unconfirmed, std::move(n), &replaced);
    line_up(k, r);
  }
  if (now) {
    if (send_owed_unconfirmed(key, std::move(n)) != Sending::Failed)
      return 0;
    log_unqueued(log);
    return -1;
  }
  if (owing != Owing::Refused)
    return 0;
  log_dropped(log, "Unconfirmed notification dropped: too many wait for its recipient");
  return -1;
}

struct Started {
  std::unique_ptr<InFlight> flight;
  OwedNotification n;
};

// Each pass starts confirmed notifications for the first in line while transactions beyond the
// reserve are free. A doubtful recipient starts one only while a doubtful place is free to it,
// and as those with a claim to the kept places stand before those without, and every doubtful
// one behind every answering one, nobody behind it may start then either.
void send_waiting_confirmed()
{
  for (;;) {
    std::vector<Started> started;
    std::size_t room = transactions_for_notifications();
    DriverLogFunction log;
    {
      DRIVER_LOCK_SCOPE();
      log = g.notice;
      while (started.size() < room && !g.line.empty()) {
        const Place first = *g.line.begin();
        auto& [key, r] = *g.recipients.find(first.recipient);
        if (!place_free(r))
          break;
        auto next = next_confirmed(r);
        Started& s = started.emplace_back();
        s.flight = start_in_flight(key, r, *next);
        s.n = std::move(*next);
        r.confirmed.erase(next);
        move_to(g.line, r.place, std::nullopt);  // served: to the end of its standing's part
        line_up(key, r);
      }
    }
    if (started.empty())
      return;
    for (Started& s : started) {
      Failure f{s.n.callback, s.n.user_data};
      if (send_in_flight(std::move(s.flight), std::move(s.n)) == Sending::Failed) {
        log_unsent(log);
        fail(f);
      }
    }
  }
}

struct Taken {
  RecipientKey recipient;
  OwedNotification n;
};

// The recipients whose unconfirmed notifications may go, in turn, each with the port of its
// next one, looked up without the lock (the binding's look-up takes it itself).
std::vector<std::pair<Turn, int>> unconfirmed_turns()
{
  std::vector<std::pair<Turn, OwedNotification>> next;
  {
    DRIVER_LOCK_SCOPE();
    for (const Turn& t : g.unconfirmed_line) {
      const OwedNotification& n = g.recipients.find(t.recipient)->second.unconfirmed.front();
      OwedNotification& addressing = next.emplace_back(t, OwedNotification{}).second;
      addressing.port_index = n.port_index;
      addressing.address_device = n.address_device;
      addressing.device = n.device;
      addressing.has_address = n.has_address;
      addressing.address = n.address;
    }
  }
  std::vector<std::pair<Turn, int>> turns;
  for (const auto& [turn, n] : next)
    turns.emplace_back(turn, port_of(n));
  return turns;
}

// Each pass queues unconfirmed notifications, one of each recipient in turn, while the ring
// and the recipient's port have room.
void send_waiting_unconfirmed()
{
  for (;;) {
    std::vector<std::pair<Turn, int>> turns = unconfirmed_turns();
    if (turns.empty())
      return;
    // Every notification taken adds one to the ring, and so takes one of every port's room.
    std::vector<std::size_t> port_room(network_port_count());
    for (std::size_t p = 0; p < port_room.size(); ++p)
      port_room[p] = room_for_unconfirmed(int(p));
    std::size_t every_port = room_for_unconfirmed(-1);
    std::vector<Taken> taken;
    DriverLogFunction log;
    {
      DRIVER_LOCK_SCOPE();
      log = g.notice;
      for (const auto& [turn, port] : turns) {
        auto it = g.recipients.find(turn.recipient);
        std::size_t p = std::size_t(port);
        std::size_t room = port >= 0 && p < port_room.size() ? port_room[p] : every_port;
        // Its turn changed meanwhile (it was served, or waits for its binding now).
        if (it == g.recipients.end() || it->second.turn != turn || taken.size() >= room)
          continue;
        auto& [key, r] = *it;
        taken.push_back({key, std::move(r.unconfirmed.front())});
        r.unconfirmed.erase(r.unconfirmed.begin());
        move_to(g.unconfirmed_line, r.turn, std::nullopt);  // served: to the end
        line_up(key, r);
      }
    }
    if (taken.empty())
      return;
    for (Taken& t : taken)
      if (send_owed_unconfirmed(t.recipient, std::move(t.n)) == Sending::Failed)
        log_unqueued(log);
  }
}

// The recipients waiting for their binding whose device is bound by now are served again.
void release_bound_recipients()
{
  std::vector<int32_t> devices;
  {
    DRIVER_LOCK_SCOPE();
    for (const auto& [key, r] : g.recipients)
      if (r.unbound)
        devices.push_back(key.device);
  }
  std::vector<int32_t> bound;
  for (int32_t device : devices) {
    BACnetAddress address{};
    if (device >= 0 && address_binding_get_device_address(device, &address) == 0 && address.mac_len != 0)
      bound.push_back(device);
  }
  if (bound.empty())
    return;
  {
    DRIVER_LOCK_SCOPE();
    for (int32_t device : bound) {
      auto it = g.recipients.find(recipient_of(device, nullptr));
      if (it == g.recipients.end())
        continue;
      auto& [key, r] = *it;
      r.unbound = false;
      for (auto* queue : {&r.confirmed, &r.unconfirmed})
        for (OwedNotification& n : *queue)
          n.countdown = kClientParkCountdown;
      line_up(key, r);
    }
  }
  stack_wake();
}

// Once a second: what waits for a recipient without an address waits a second less; what has
// waited its countdown is dropped, as a parked request fails, so that a recipient that answers
// no Who-Is holds nothing for long.
void count_down_unbound()
{
  std::vector<Failure> failures;
  std::size_t unconfirmed = 0;
  DriverLogFunction log;
  {
    DRIVER_LOCK_SCOPE();
    log = g.notice;
    for (auto& [key, r] : g.recipients) {
      if (!r.unbound)
        continue;
      for (auto* queue : {&r.confirmed, &r.unconfirmed})
        for (OwedNotification& n : *queue)
          --n.countdown;
      for (const OwedNotification& n : r.confirmed)
        if (n.countdown <= 0)
          failures.push_back({n.callback, n.user_data});
      auto out_of_time = [](const OwedNotification& n) { return n.countdown <= 0; };
      std::erase_if(r.confirmed, out_of_time);
      unconfirmed += std::erase_if(r.unconfirmed, out_of_time);
      if (r.confirmed.empty() && r.unconfirmed.empty())
        r.unbound = false;
      line_up(key, r);
    }
  }
  for (std::size_t i = 0; i < failures.size(); ++i)
    log_dropped(log, "Confirmed notification dropped: its recipient was not found");
  for (std::size_t i = 0; i < unconfirmed; ++i)
    log_dropped(log, "Unconfirmed notification dropped: its recipient was not found");
  for (const Failure& f : failures)
    fail(f);
}

// Once a second: the recipients with nothing owed or in flight that nothing names any more are
// forgotten. One that something names keeps its standing however long it waits for its next
// notification, and what is known stays bounded by what is named.
void forget_unnamed()
{
  std::set<RecipientKey> idle;
  ClientNamingHook naming;
  {
    DRIVER_LOCK_SCOPE();
    for (const auto& [key, r] : g.recipients)
      if (r.idle())
        idle.insert(key);
    naming = g.naming;
  }
  if (idle.empty())
    return;
  // Without the lock: the names live in the object database, the stack thread's own.
  if (naming)
    naming([&](int32_t device, const BACnetAddress* address) { idle.erase(recipient_of(device, address)); });
  DRIVER_LOCK_SCOPE();
  for (const RecipientKey& key : idle) {
    auto it = g.recipients.find(key);
    if (it != g.recipients.end() && it->second.idle())
      g.recipients.erase(it);
  }
}

}  // namespace

int client_init(const DriverContext* context, int32_t retries, int32_t timeout_ms)
{
  {
    DRIVER_LOCK_SCOPE();
    g.apdu_timeout = std::clamp(timeout_ms, kTimeoutMin, kTimeoutMax);
    g.retries = std::clamp(retries, 0, kRetriesMax);
    for (ParkedRequest& p : g.parked)
      p = ParkedRequest{};
    g.notice = context ? context->log : nullptr;
    g.recipients.clear();
    g.line.clear();
    g.unconfirmed_line.clear();
    g.doubtful_in_flight = 0;
    g.plain_in_flight = 0;
    ++g.epoch;  // a notification still in flight from before ends without giving back a share
    application_layer_set_communication_state_function(client_get_communication_state);
    application_layer_set_room_function(client_send_waiting);
  }
  client_call_resume();
  return 0;
}

int32_t client_get_apdu_timeout() { return g.apdu_timeout; }
int32_t client_get_apdu_retries() { return g.retries; }

uint8_t client_next_invoke_id()
{
  DRIVER_LOCK_SCOPE();
  return g.invoke_id++;
}

int client_get_communication_state() { return g_communication_state.load(); }

void client_set_communication_state(int state) { g_communication_state = state; }

int client_send_confirmed(ClientRequestCallback callback, void* user_data, int32_t device, const BACnetAddress* address,
                          uint8_t service_choice, const void* request)
{
  Encoded encoded;
  if (!encode_confirmed(service_choice, request, &encoded))
    return -1;
  return send_encoded(callback, user_data, device, address, service_choice, encoded.bytes());
}

int client_send_unconfirmed(int port_index, int32_t address_device, int32_t park_device, const BACnetAddress* address,
                            uint8_t service_choice, const void* request)
{
  Encoded encoded;
  if (!encode_unconfirmed(service_choice, request, &encoded))
    return -1;
  return send_unconfirmed_encoded(port_index, address_device, park_device, address, service_choice, encoded.bytes());
}

int client_park_request(int32_t device, const ApduRequest& request, std::span<const uint8_t> data, void* user_data,
                        ClientRequestCallback callback)
{
  DRIVER_LOCK_SCOPE();
  auto free_entry = std::find_if(g.parked.begin(), g.parked.end(), [](const ParkedRequest& p) { return p.countdown < 1; });
  if (free_entry == g.parked.end())
    return -1;
  ParkedRequest& p = *free_entry;
  p.device = device;
  p.request = request;
  p.request.destination = BACnetAddress{};
  p.request.data = {};
  p.data.assign(data.begin(), data.end());
  p.user_data = user_data;
  p.callback = callback;
  p.countdown = kClientParkCountdown;
  return 0;
}

int client_pending_tick()
{
  client_resend_parked();
  release_bound_recipients();
  count_down_unbound();
  forget_unnamed();
  return 0;
}

void client_send_bound_parked()
{
  client_resend_parked(false);
  release_bound_recipients();
}

void client_resend_parked(bool count_down)
{
  // Only this function empties an entry, so a waiting entry stays where it is while its
  // device is looked up without the lock (the lookup takes it itself).
  std::vector<std::pair<std::size_t, int32_t>> waiting;
  {
    DRIVER_LOCK_SCOPE();
    for (std::size_t i = 0; i < g.parked.size(); ++i)
      if (g.parked[i].countdown > 0)
        waiting.emplace_back(i, g.parked[i].device);
  }
  std::vector<ParkedRequest> ready;
  std::vector<Failure> failures;
  for (auto [index, device] : waiting) {
    BACnetAddress address{};
    address_binding_get_device_address(device, &address);
    DRIVER_LOCK_SCOPE();
    ParkedRequest& p = g.parked[index];
    // Another thread's look (a request parked just as its device answered) took it meanwhile.
    if (p.countdown < 1 || p.device != device)
      continue;
    if (address.mac_len == 0) {
      if (!count_down)
        continue;
      std::printf("waitPDU Device %d wait: %d\n", p.device, p.countdown);
      std::fflush(stdout);
      if (--p.countdown > 0)
        continue;
      // Nobody answered for the device: the request cannot reach it, and a broadcast in
      // its place would reach everybody else.
      failures.push_back({p.callback, p.user_data});
    } else {
      ready.push_back(std::move(p));
      ready.back().request.destination = address;
    }
    p = ParkedRequest{};
  }
  for (ParkedRequest& p : ready) {
    ApduRequest r = p.request;
    r.max_apdu_code = kClientDefaultMaxApduCode;
    if (r.kind == kRequestConfirmed)
      r.invoke_id = client_next_invoke_id();
    r.data = p.data;
    if (application_layer_send_request(-1, p.callback, p.user_data, r) != 0)
      failures.push_back({p.callback, p.user_data});
  }
  for (const Failure& f : failures)
    fail(f);
}

void client_fail_parked()
{
  std::vector<Failure> failures;
  {
    DRIVER_LOCK_SCOPE();
    for (ParkedRequest& p : g.parked) {
      if (p.countdown > 0)
        failures.push_back({p.callback, p.user_data});
      p = ParkedRequest{};
    }
    for (auto& [key, r] : g.recipients) {
      for (const OwedNotification& n : r.confirmed)
        failures.push_back({n.callback, n.user_data});
      r.confirmed.clear();
      r.unconfirmed.clear();
      r.unbound = false;
      line_up(key, r);
    }
    std::erase_if(g.recipients, [](const auto& r) { return r.second.idle(); });
  }
  for (const Failure& f : failures)
    fail(f);
}

std::size_t client_parked_count()
{
  DRIVER_LOCK_SCOPE();
  return std::size_t(std::count_if(g.parked.begin(), g.parked.end(), [](const ParkedRequest& p) { return p.countdown > 0; }));
}

std::size_t client_free_transactions()
{
  std::size_t taken = application_layer_client_count() + application_layer_queued_requests();
  return taken < kTransactionTableSize ? kTransactionTableSize - taken : 0;
}

void client_send_waiting()
{
  send_waiting_confirmed();
  send_waiting_unconfirmed();
  address_binding_send_waiting_answers();
}

void client_forget_cov_subscription(int32_t device, const BACnetAddress* address, uint32_t process_id,
                                    uint32_t initiating_device, const BACnetObjectId& object)
{
  NotificationKey key = cov_key(process_id, initiating_device, object);
  auto of_it = [&](const OwedNotification& n) { return n.key == key; };
  std::vector<Failure> failures;
  {
    DRIVER_LOCK_SCOPE();
    auto it = g.recipients.find(recipient_of(device, address));
    if (it == g.recipients.end())
      return;
    auto& [recipient, r] = *it;
    for (const OwedNotification& n : r.confirmed)
      if (of_it(n))
        failures.push_back({n.callback, n.user_data});
    std::erase_if(r.confirmed, of_it);
    std::erase_if(r.unconfirmed, of_it);
    line_up(recipient, r);
  }
  for (const Failure& f : failures)
    fail(f);
}

std::size_t client_waiting_notifications()
{
  DRIVER_LOCK_SCOPE();
  std::size_t waiting = 0;
  for (const auto& [key, r] : g.recipients)
    waiting += r.confirmed.size() + r.unconfirmed.size();
  return waiting;
}

std::size_t client_known_recipients()
{
  DRIVER_LOCK_SCOPE();
  return g.recipients.size();
}

void client_set_naming_hook(ClientNamingHook hook)
{
  DRIVER_LOCK_SCOPE();
  g.naming = hook;
}

int client_confirmed_cov_notification(ClientRequestCallback callback, void* user_data, int32_t device,
                                      const BACnetAddress* address, const void* request)
{
  return send_notification(callback, user_data, device, address, ConfirmedChoice::CovNotification, request);
}

int client_confirmed_event_notification(ClientRequestCallback callback, void* user_data, int32_t device,
                                        const BACnetAddress* address, const void* request)
{
  return send_notification(callback, user_data, device, address, ConfirmedChoice::EventNotification, request);
}

int client_read_property(ClientRequestCallback callback, void* user_data, int32_t device, const BACnetAddress* address,
                         const ReadPropertyRequest* request)
{
  return client_send_confirmed(callback, user_data, device, address, SERVICE_READ_PROPERTY, request);
}

int client_read_property_multiple(ClientRequestCallback callback, void* user_data, int32_t device,
                                  const BACnetAddress* address, const ReadPropertyMultipleRequest* request)
{
  return client_send_confirmed(callback, user_data, device, address, SERVICE_READ_PROPERTY_MULTIPLE, request);
}

int client_write_property(ClientRequestCallback callback, void* user_data, int32_t device,
                          const BACnetAddress* address, const WritePropertyRequest* request)
{
  return client_send_confirmed(callback, user_data, device, address, SERVICE_WRITE_PROPERTY, request);
}

int client_send_i_am(int port_index, int32_t address_device, const IAmRequest* request)
{
  return send_unconfirmed_wrapper(port_index, address_device, SERVICE_I_AM, request);
}

int client_send_i_have(int port_index, int32_t address_device, const IHaveRequest* request)
{
  return send_unconfirmed_wrapper(port_index, address_device, SERVICE_I_HAVE, request);
}

int client_unconfirmed_cov_notification(int port_index, int32_t address_device, int32_t park_device,
                                        const BACnetAddress* address, const void* request)
{
  return send_unconfirmed_notification(port_index, address_device, park_device, address,
                                       UnconfirmedChoice::CovNotification, request);
}

int client_unconfirmed_event_notification(int port_index, int32_t address_device, int32_t park_device,
                                          const BACnetAddress* address, const void* request)
{
  return send_unconfirmed_notification(port_index, address_device, park_device, address,
                                       UnconfirmedChoice::EventNotification, request);
}

int client_who_is(int port_index, int32_t address_device, const WhoIsRequest* request)
{
  return send_unconfirmed_wrapper(port_index, address_device, SERVICE_WHO_IS, request);
}

int client_utc_time_synchronization(int port_index, int32_t address_device, const BACnetDateTime* request)
{
  return send_unconfirmed_wrapper(port_index, address_device, SERVICE_UTC_TIME_SYNCHRONIZATION, request);
}

int client_broadcast_i_am(BACnetObjectId device, uint32_t max_apdu, uint32_t segmentation)
{
  IAmRequest request;
  request.device = device;
  request.max_apdu = max_apdu;
  request.segmentation = segmentation;
  request.vendor_id = kMakerVendorIdentifier;
  return client_send_i_am(-1, -1, &request);
}
