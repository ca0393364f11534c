// The client request layer: encodes the local device's own requests, finds their destination
// (given, or a device's binding) and queues them. Any thread sends; the stack thread works what
// waits, in every pass and once a second. Counter and tables only under the global lock. Must
// not call the callback of a refused request (the caller has the -1).
//
// What waits, and how recipients share the client's transactions, so that no recipient, by
// being silent, slow or unreachable, costs another anything:
// - Parked: the client's own requests to a device without an address wait in the parked table
//   (20 places) for its binding, 10 s at most.
// - Owed: a notification is owed to its recipient (the device instance, or the address given)
//   and waits in that recipient's own queue, oldest first: a COV state in the place of the
//   waiting older state of its subscription, an event never replaced, a bounded number of each.
// - Unbound: a recipient named by device instance that has no address lines up for nothing;
//   what it is owed waits 10 s for the binding, as a parked request does.
// - Standing, from the ends of its confirmed notifications: Answering (it answered the last),
//   Lapsed (it answered one before, not the last), Untried (none has ended), Failed (none was
//   answered). An Answering recipient may have a few in flight; every other one is doubtful:
//   one in flight, and the doubtful together at most half of the notifications' transactions,
//   each holding its place for the APDU timeout times the tries when it stays silent. A few of
//   those places are kept for the doubtful with a claim: Lapsed, or Untried for the APDU
//   timeout since it became known (it has just come).
// - The line: recipients that may start a confirmed notification wait in one line ordered by
//   standing as listed, the Untried ones newest first (a newcomer does not wait for a crowd's
//   round), the others in turn. Each pass starts one for the first in line while transactions
//   beyond the client's own reserve are free; a doubtful one only while a place is free to it.
//   So, however many never answer, one that answers is served at once, and one that has just
//   come or answered before finds a kept place (after a miss, once its last one has ended).
// - Per port: unconfirmed notifications go, recipients in turn, while the request ring and
//   their own port's send queue hold few.
// - Remembered: a recipient with nothing owed or in flight keeps its standing while something
//   names it (a COV subscription, a Notification Class or Event Enrollment recipient; the
//   naming hook tells); once a second, those nothing names are forgotten.
#pragma once

#include "bacnet/application/application_layer.h"
#include "bacnet/application/client_tsm.h"
#include "bacnet/codec/codec_acks.h"
#include "bacnet/foundation/bacnet_numbers.h"
#include "bacnet/foundation/driver.h"
#include "bacnet/network/bacnet_address.h"

#include <cstdint>
#include <functional>
#include <span>

// The option byte of the driver context that switches on the client layer's trace.
inline constexpr int kClientTraceOption = 4;
inline constexpr std::size_t kClientParkedRequests = 20;
// Seconds a parked request waits for its device's address.
inline constexpr int32_t kClientParkCountdown = 10;
// Notifications of one kind (confirmed, unconfirmed) that may wait for one recipient. A COV
// notification replaces the one that still waits for the same subscription, so what waits
// is bounded by the recipient's subscriptions; the bound holds its event notifications.
inline constexpr std::size_t kClientWaitingNotifications = 4096;
// Confirmed notifications an Answering recipient may have in flight.
inline constexpr std::size_t kClientNotificationsPerRecipient = 4;
// Client transactions the notifications leave free for the client's own calls.
inline constexpr std::size_t kClientReservedTransactions = 16;
// The doubtful recipients' transactions together: however many stay silent, the other half
// of the notifications' transactions is left to those that answer.
inline constexpr std::size_t kClientDoubtfulTransactions = (kTransactionTableSize - kClientReservedTransactions) / 2;
// Of those, kept for doubtful recipients with a claim (one that answered before, one that has
// just come): a crowd that took every other place at once keeps them all for its time-outs.
inline constexpr std::size_t kClientKeptTransactions = 8;
// Requests in the application layer's ring, and frames in a port's send queue (256 each),
// up to which unconfirmed notifications are queued: the rest stays free for every other
// request and answer.
inline constexpr std::size_t kClientUnconfirmedQueued = 128;
// The maker's BACnet vendor identifier, sent in every I-Am of the local devices.
inline constexpr uint32_t kMakerVendorIdentifier = 1417;

// The communication states a DeviceCommunicationControl may set.
inline constexpr int kCommunicationEnabled = 0;
inline constexpr int kCommunicationDisabled = 1;
inline constexpr int kCommunicationInitiationDisabled = 2;

// Start-up: keeps the trace when option byte 4 is set, clamps the timeout into 3000..30000 ms
// and the retries into 0..10, empties the parked table, hands the communication state to
// the application layer and lets blocking calls wait again after a stop. 0.
int client_init(const DriverContext* context, int32_t retries, int32_t timeout_ms);
int32_t client_get_apdu_timeout();
int32_t client_get_apdu_retries();

// The counter's value, then advanced by one (255 wraps to 0).
uint8_t client_next_invoke_id();

int client_get_communication_state();
// Nothing in the stack changes it yet; a received DeviceCommunicationControl will.
void client_set_communication_state(int state);

// Sends a confirmed request; `request` points to the codec record of the service. With an
// address it goes there; otherwise to the bound address of `device`, or it is parked while the
// device has none. 0 queued or parked, -1 refused (no callback follows).
int client_send_confirmed(ClientRequestCallback callback, void* user_data, int32_t device, const BACnetAddress* address,
                          uint8_t service_choice, const void* request);
// Sends an unconfirmed request: to the address of `address_device` (>= 0), else to `address`,
// else to the bound address of `park_device` (parked while unbound), else as a broadcast.
int client_send_unconfirmed(int port_index, int32_t address_device, int32_t park_device, const BACnetAddress* address,
                            uint8_t service_choice, const void* request);

// Takes over the encoded data in a free entry with a countdown of 10. 0, or -1 when all 20
// wait (the data is then the caller's to drop; the layer's own sends log that refusal).
int client_park_request(int32_t device, const ApduRequest& request, std::span<const uint8_t> data, void* user_data,
                        ClientRequestCallback callback);
// Once a second (stack thread): sends the parked requests whose device is now bound; one whose
// countdown ran out ends through its callback as failed. Notifications waiting for a recipient
// without an address count down alike and are dropped (logged) when their time is up. Idle
// recipients nothing names are forgotten. 0.
int client_pending_tick();
// Sends the parked requests whose device is bound by now; with `count_down` (the
// once-a-second tick) the others wait one second less and fail when their time is up.
void client_resend_parked(bool count_down = true);
// Right after a device was bound: its parked requests and the notifications that wait for it
// go out at once instead of with the next second. Also a sending thread that parked a request
// just as its device was bound.
void client_send_bound_parked();
// Shut-down: every parked request and waiting notification ends at once as failed, like the
// queued ones.
void client_fail_parked();
// Entries waiting (tests, status).
std::size_t client_parked_count();

// Client transactions a request queued now would find free: those not in use, less the
// requests queued before it.
std::size_t client_free_transactions();
// The application layer's room function (each step, before its ring is drained): the
// notifications that wait go out, the confirmed ones in the order of the line, the unconfirmed
// ones recipients in turn while the ring and their own port's send queue hold few; then the
// local devices' answers that wait for room in their port's send queue (device discovery).
void client_send_waiting();
// Notifications of both kinds that wait, and the recipients known (tests, status).
std::size_t client_waiting_notifications();
std::size_t client_known_recipients();

// The layer that keeps the recipients' names (COV subscriptions, Notification Class and Event
// Enrollment recipients) tells each one to `name`, as device instance (address null) or
// address, the way its notifications are sent. Called once a second on the stack thread,
// without the lock. No hook: nothing names a recipient.
using ClientNameRecipient = std::function<void(int32_t device, const BACnetAddress* address)>;
using ClientNamingHook = void (*)(const ClientNameRecipient& name);
void client_set_naming_hook(ClientNamingHook hook);

// Fixed-service wrappers. The notifications are owed per recipient (the device instance, or
// the address when one is given) and wait there, in order, until their recipient's turn in the
// line (see the head of this file): 0 queued or waiting; -1 refused: while initiation is
// disabled, and (logged) when too many wait for the recipient or it could not be sent. A drop
// after waiting is logged too.
int client_confirmed_cov_notification(ClientRequestCallback callback, void* user_data, int32_t device,
                                      const BACnetAddress* address, const void* request);
int client_confirmed_event_notification(ClientRequestCallback callback, void* user_data, int32_t device,
                                        const BACnetAddress* address, const void* request);
int client_read_property(ClientRequestCallback callback, void* user_data, int32_t device, const BACnetAddress* address,
                         const ReadPropertyRequest* request);
int client_read_property_multiple(ClientRequestCallback callback, void* user_data, int32_t device,
                                  const BACnetAddress* address, const ReadPropertyMultipleRequest* request);
int client_write_property(ClientRequestCallback callback, void* user_data, int32_t device,
                          const BACnetAddress* address, const WritePropertyRequest* request);

// To the bound address of `address_device` when it is >= 0 (-1 when it has none), else as a
// broadcast; never parked. All but I-Am are refused while initiation is disabled.
int client_send_i_am(int port_index, int32_t address_device, const IAmRequest* request);
int client_send_i_have(int port_index, int32_t address_device, const IHaveRequest* request);
// Addressed as `client_send_unconfirmed`. They wait likewise, per recipient (a COV notification
// in the place of its subscription's older one), while the request ring or their port's send
// queue holds many or their recipient has no address yet; refused and dropped as those.
int client_unconfirmed_cov_notification(int port_index, int32_t address_device, int32_t park_device,
                                        const BACnetAddress* address, const void* request);
int client_unconfirmed_event_notification(int port_index, int32_t address_device, int32_t park_device,
                                          const BACnetAddress* address, const void* request);
// A COV subscription ended (cancelled, expired or replaced): the notifications that still wait
// for it are dropped; one already in flight may finish.
void client_forget_cov_subscription(int32_t device, const BACnetAddress* address, uint32_t process_id,
                                    uint32_t initiating_device, const BACnetObjectId& object);
int client_who_is(int port_index, int32_t address_device, const WhoIsRequest* request);
int client_utc_time_synchronization(int port_index, int32_t address_device, const BACnetDateTime* request);

// The object database's I-Am sender: a broadcast I-Am of `device` with the maker's vendor
// identifier.
int client_broadcast_i_am(BACnetObjectId device, uint32_t max_apdu, uint32_t segmentation);
