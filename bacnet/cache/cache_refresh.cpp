// The cache's refresh cycle: collect what to read and write, probe each device named for
// its services and segmentation, read (one ReadProperty, or ReadPropertyMultiple of up to 41
// properties per device), write, and store every answer. Stack thread only: the work lists
// and the requests in flight belong to it; entries are reached under the lock, by key.
#include "bacnet/binding/address_binding.h"
#include "bacnet/cache/cache.h"
#include "bacnet/cache/cache_internal.h"
#include "bacnet/codec/codec_acks.h"
#include "bacnet/codec/pdu_buffer.h"
#include "bacnet/foundation/bacnet_numbers.h"
#include "bacnet/value/owned.h"
#include "bacnet/value/value.h"
#include "bacnet/value/value_records.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <span>
#include <tuple>

using namespace cache_detail;

namespace {

// Positions in the device's protocol-services-supported bit string that services_answer tests,
// each bit held as its own element of the bit string's array.
constexpr uint32_t kReadPropertyMultipleBit = 14;
constexpr uint32_t kWritePropertyMultipleBit = 16;
// Work lists grow their capacity by this many references at a time, so a cycle with 250 reads
// reserves 100, 200, then 300.
constexpr std::size_t kListGrowth = 100;
// The error handed to cache_update_property for any answer that is present but not the expected
// acknowledgement, stored as an error of the device.
constexpr int kDeviceError = 1;

// cache_execute runs these in a ring (collect, probe, read, write, collect), and each change of
// state costs one pass of its own.
enum CycleState : int {
  kCollect = 0,
  kProbe = 1,
  kRead = 2,
  kWrite = 3,
};

// Probe sub-states, kept in the list index while probing.
enum ProbeStep : std::size_t {
  kProbeStart = 0,
  kProbeServices = 1,
  kProbeSegmentation = 2,
};

// One per distinct device named by the collected reads and writes, kept sorted by signed instance
// so find_device can search it by halves.
struct CycleDevice {
  int32_t instance = -1;
  DeviceBinding binding{};
  bool known = false;  // address binding has a record of it
};

// Tells on_answer which handler decodes the answer of a request in flight.
enum class Asked { kServices, kSegmentation, kRead, kReadMultiple, kWrite };

// What one request in flight asked, found again by the number handed to the client layer.
struct InFlight {
  Asked asked = Asked::kRead;
  int32_t device = -1;
  // Empty for the two probes, one reference for a ReadProperty or a write, and up to
  // kCacheReadBatch for a ReadPropertyMultiple.
  std::vector<CacheReference> references;
  uint64_t write = 0;  // the write request it carries
};

// State of the refresh cycle, owned by the stack thread. In the read and write states list_index
// is the position in the current list; in the probe state it holds the ProbeStep of the device at
// device_index.
struct Cycle {
  int state = kCollect;
  std::size_t list_index = 0;
  std::size_t device_index = 0;
  // Tick of the last collection or the last answer; both collection and probing wait until more
  // than kCacheQuietTicks have passed since it.
  uint32_t last_activity = 0;
  std::vector<CacheReference> reads;
  std::vector<CacheReference> writes;
  std::vector<CycleDevice> devices;
  std::map<uintptr_t, InFlight> in_flight;
  // Starts at 1 because remember returns 0 when it fails.
  uintptr_t next_request = 1;
  std::size_t list_limit = 0;  // 0: as far as memory goes
};

Cycle g_cycle;

template <class T>
void release(std::vector<T>& list)
{
  // Swapping with an empty vector gives the capacity back, which clear would keep; append then
  // starts again from a capacity of 100.
  std::vector<T>().swap(list);
}

// Grows a work list by 100 at a time; false (the list keeps what it holds) when it cannot.
template <class T>
bool append(std::vector<T>& list, const T& item)
{
  // Growth happens only when the list is full. Example with a limit of 150: capacity 100 becomes
  // 150, and at 150 the next step is also 150, which is not above the size, so the append fails.
  if (list.size() == list.capacity()) {
    std::size_t next = list.capacity() + kListGrowth;
    if (g_cycle.list_limit)
      next = std::min(next, g_cycle.list_limit);
    if (next <= list.size())
      return false;
    try {
      list.reserve(next);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  list.push_back(item);
  return true;
}

auto order_key(const CacheReference& r)
{
  // The device comes first, so each device's references lie next to each other; read_multiple and
  // the offline loop in read_step walk such runs.
  return std::tuple(int32_t(r.device.instance), r.object.type, r.object.instance, r.property, r.array_index);
}

bool same_device(const CacheReference& a, const CacheReference& b) { return a.device.instance == b.device.instance; }

bool same_property(const CacheReference& a, const CacheReference& b)
{
  // All five fields must match; read_multiple_answer uses this to pair each result element with a
  // reference it asked for.
  return same_device(a, b) && a.object.type == b.object.type && a.object.instance == b.object.instance &&
         a.property == b.property && a.array_index == b.array_index;
}

CycleDevice* find_device(uint32_t instance)
{
  // The search is correct only while devices stays sorted by signed instance, which collect keeps
  // by adding the instances after sorting and removing duplicates.
  auto it = std::lower_bound(g_cycle.devices.begin(), g_cycle.devices.end(), int32_t(instance),
                             [](const CycleDevice& d, int32_t i) { return d.instance < i; });
  return it != g_cycle.devices.end() && it->instance == int32_t(instance) ? &*it : nullptr;
}

// ---- Requests in flight -------------------------------------------------------------------

uintptr_t remember(InFlight request)
{
  // The number is used up even when the emplace fails, so ids are never handed out twice.
  uintptr_t id = g_cycle.next_request++;
  try {
    g_cycle.in_flight.emplace(id, std::move(request));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return id;
}

void forget(uintptr_t id) { g_cycle.in_flight.erase(id); }

// Declared ahead because send_tracked passes it to the client layer as the answer callback.
void on_answer(void* user_data, int success, const BACnetAddress& destination, const ClientResult& result);

// Hands a request to the client layer (through the seam `send`) with what it asked kept in
// flight; false, with nothing kept, when the request cannot be remembered or is refused.
template <class Request>
bool send_tracked(InFlight asked, int (*send)(ClientRequestCallback, void*, int32_t, const Request*),
                  const Request& request)
{
  // The device is copied out before `asked` is moved into the in-flight map.
  const int32_t device = asked.device;
  uintptr_t id = remember(std::move(asked));
  if (!id)
    return false;
  // The id travels as the callback's user data and take maps it back. A non-zero return means the
  // request was refused, so its record is forgotten and no answer is expected.
  if (send(on_answer, reinterpret_cast<void*>(id), device, &request) == 0)
    return true;
  forget(id);
  return false;
}

// A request goes out only when it will get a transaction, so that none ends unsent as if the
// device had not answered, and only while the cache holds fewer than its share of them.
bool room_for_request()
{
  return g_cycle.in_flight.size() < kCacheRequestsInFlight && seams().free_transactions() > 0;
}

bool take(void* user_data, InFlight* out)
{
  // Taking the record removes it, so a second answer with the same id, or an answer to a request
  // dropped by refresh_reset, finds nothing and is ignored.
  auto it = g_cycle.in_flight.find(reinterpret_cast<uintptr_t>(user_data));
  if (it == g_cycle.in_flight.end())
    return false;
  *out = std::move(it->second);
  g_cycle.in_flight.erase(it);
  return true;
}

// ---- Collect ------------------------------------------------------------------------------

struct Collection {
  uint32_t now = 0;
  // Keys of idle entries are gathered during the walk and removed after it, because the visit must
  // not remove entries.
  std::vector<std::string> idle;
};

void collect_entry(CacheEntry& e, void* state)
{
  auto& c = *static_cast<Collection*>(state);
  // Unsigned tick differences are read as signed, so the test survives wrap-around. Example: now
  // 100000 and last access 5000 give 95000, more than 90000, so the entry goes. If the key cannot
  // be stored, the entry simply stays until the next cycle.
  if (e.subscribers.empty() && int32_t(c.now - e.last_access) > int32_t(kCacheIdleTicks)) {
    try {
      c.idle.push_back(cache_key(e.reference));
    } catch (const std::bad_alloc&) {
    }
    return;
  }
  // Read again once the last read was answered, or when an unanswered one (refused by the
  // client layer) is 15 s old. A full list leaves the entry to the next cycle.
  if (e.last_update == e.last_read || int32_t(c.now - e.last_read) >= int32_t(kCacheRereadTicks))
    append(g_cycle.reads, e.reference);
  // A write is taken only when it found room, so a full list loses none.
  if (int32_t(e.write_requested - e.write_taken) > 0 && append(g_cycle.writes, e.reference)) {
    // The write counts as taken, and write_in_cycle records which numbered request this cycle
    // carries, for write_dropped and write_answer to end.
    e.write_taken = e.write_requested;
    e.write_in_cycle = e.writes_requested;
  }
}

void collect(uint32_t now)
{
  // Leftovers of the previous cycle are freed before the new collection refills the lists.
  release(g_cycle.reads);
  release(g_cycle.writes);
  release(g_cycle.devices);
  Collection c;
  c.now = now;
  {
    // The lock is held only for the walk and the removals; sorting and building the device list
    // happen outside it.
    DRIVER_LOCK_SCOPE();
    each_entry(collect_entry, &c);
    for (const std::string& key : c.idle)
      remove_entry(key);
  }
  auto by_order = [](const CacheReference& a, const CacheReference& b) { return order_key(a) < order_key(b); };
  std::sort(g_cycle.reads.begin(), g_cycle.reads.end(), by_order);
  std::sort(g_cycle.writes.begin(), g_cycle.writes.end(), by_order);
  // If memory runs short here, or at the append below, the devices left out have no CycleDevice,
  // so read_step skips their reads and write_step drops their writes.
  std::vector<int32_t> named;
  try {
    named.reserve(g_cycle.reads.size() + g_cycle.writes.size());
    for (const auto* list : {&g_cycle.reads, &g_cycle.writes})
      for (const CacheReference& r : *list)
        named.push_back(int32_t(r.device.instance));
  } catch (const std::bad_alloc&) {
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  for (int32_t instance : named) {
    CycleDevice d;
    d.instance = instance;
    if (!append(g_cycle.devices, d))
      break;
  }
}

// ---- Probe --------------------------------------------------------------------------------

// A device address binding has never heard of gets a bare record, so that it is located.
void refresh_binding(CycleDevice& d)
{
  // The stored record is tried first. Failing that, address_binding_use_device makes the bare
  // record, and the device counts as known unless that call returns -1.
  d.known = address_binding_get_device(d.instance, &d.binding) == 0;
  if (!d.known)
    d.known = address_binding_use_device(d.instance, &d.binding) != -1;
}

// Each new device starts again at kProbeStart.
void next_device()
{
  ++g_cycle.device_index;
  g_cycle.list_index = kProbeStart;
}

void probe(int32_t device, uint32_t property, Asked asked, const char* text)
{
  trace(text);
  ReadPropertyRequest request;
  // The device object's own property is read, using the device instance as the object instance. A
  // refused probe leaves the flag unprobed, so the next cycle asks again.
  request.object = {OBJECT_DEVICE, uint32_t(device)};
  request.property = property;
  request.array_index = -1;
  send_tracked({asked, device, {}, 0}, seams().read_property, request);
  address_binding_set_device_flag(device, kFlagBackoffTime, 0);
}

// The loop below skips fully known devices within the same pass. After that, at most one sub-step
// runs per pass, and only once the quiet period since the last activity has passed.
void probe_step(uint32_t now)
{
  // Devices known in full need nothing and cost no pass.
  while (g_cycle.device_index < g_cycle.devices.size()) {
    CycleDevice& d = g_cycle.devices[g_cycle.device_index];
    refresh_binding(d);
    if (!(d.binding.address_known && d.binding.services_probed && d.binding.segmentation_probed))
      break;
    next_device();
  }
  if (g_cycle.device_index >= g_cycle.devices.size() || int32_t(now - g_cycle.last_activity) <= int32_t(kCacheQuietTicks))
    return;
  CycleDevice& d = g_cycle.devices[g_cycle.device_index];
  switch (g_cycle.list_index) {
  case kProbeStart:
    // A device that is unknown, offline or without an address is not probed in this cycle.
    if (!d.known || !d.binding.online || !d.binding.address_known)
      next_device();
    else
      g_cycle.list_index = kProbeServices;
    break;
  case kProbeServices:
    if (!d.binding.services_probed)
      probe(d.instance, PROP_PROTOCOL_SERVICES_SUPPORTED, Asked::kServices, "cache_read_services_supported");
    g_cycle.list_index = kProbeSegmentation;
    break;
  default:
    if (!d.binding.segmentation_probed)
      probe(d.instance, PROP_SEGMENTATION_SUPPORTED, Asked::kSegmentation, "cache_read_segmentation_supported");
    next_device();
    break;
  }
}

// ---- Read ---------------------------------------------------------------------------------

// Marks the entries as asked for, all under one lock.
void stamp_reads(std::span<const CacheReference> references, uint32_t stamp)
{
  // All entries of a batch are stamped under one lock; entries removed since collection are
  // skipped.
  DRIVER_LOCK_SCOPE();
  for (const CacheReference& reference : references)
    if (CacheEntry* e = find_entry(cache_key(reference)))
      e->last_read = stamp;
}

void read_single(const CacheReference& reference, uint32_t now)
{
  // The index moves on before sending, so a refused request still uses up its reference.
  ++g_cycle.list_index;
  trace("cache_read_property");
  // Stamping now plus one keeps last_read unequal to last_update until a result arrives. Example:
  // a read at tick 500 stamps 501, so without an answer the entry is collected again only from
  // tick 2002.
  stamp_reads({&reference, 1}, now + 1);
  ReadPropertyRequest request;
  request.object = reference.object;
  request.property = reference.property;
  request.array_index = reference.array_index;
  int32_t device = int32_t(reference.device.instance);
  // A refused request stays unanswered; the collection's retry rule takes it up again.
  send_tracked({Asked::kRead, device, {reference}, 0}, seams().read_property, request);
  address_binding_set_device_flag(device, kFlagBackoffTime, 0);
}

bool add_specification(ReadPropertyMultipleRequest& request, const CacheReference& reference)
{
  // Each reference gets its own specification, even when several share one object; a null from
  // inline_list_add means the request cannot be built.
  ReadAccessSpecification* specification = inline_list_add(&request.specifications, nullptr);
  if (!specification)
    return false;
  specification->object = reference.object;
  BACnetPropertyReference* property = inline_list_add(&specification->references, nullptr);
  if (!property)
    return false;
  property->property = reference.property;
  property->array_index = reference.array_index;
  return true;
}

// Requires list_index to be inside reads, which read_step ensures. Each call takes a run of at
// most 41 references of the first one's device; 100 reads of one device go out as 41, 41 and 18
// over three passes.
void read_multiple(uint32_t now)
{
  std::vector<CacheReference> batch;
  batch.reserve(std::min(kCacheReadBatch, g_cycle.reads.size() - g_cycle.list_index));
  const CacheReference first = g_cycle.reads[g_cycle.list_index];
  while (g_cycle.list_index < g_cycle.reads.size() && batch.size() < kCacheReadBatch &&
         same_device(g_cycle.reads[g_cycle.list_index], first)) {
    batch.push_back(g_cycle.reads[g_cycle.list_index]);
    ++g_cycle.list_index;
  }
  // The batch is stamped before the request is built, so a batch that cannot be built or sent is
  // read again through the 1501-tick rule.
  stamp_reads(batch, now + 1);
  Owned<ReadPropertyMultipleRequest, pdu_free_read_property_multiple_request> request;
  bool built = true;
  for (const CacheReference& r : batch)
    built = built && add_specification(*request, r);
  int32_t device = int32_t(first.device.instance);
  if (built)
    send_tracked({Asked::kReadMultiple, device, std::move(batch), 0}, seams().read_property_multiple, *request);
  address_binding_set_device_flag(device, kFlagBackoffTime, 0);
  trace("cache execute_read_property_multiple");
}

void read_step(uint32_t now)
{
  const CacheReference reference = g_cycle.reads[g_cycle.list_index];
  CycleDevice* d = find_device(reference.device.instance);
  // A device missing from the device list or without a binding record loses only this reference
  // for this cycle; it is not stamped, so the next collection takes it again.
  if (!d || !d->known) {
    ++g_cycle.list_index;
    return;
  }
  if (!d->binding.online) {
    // An offline device's whole run, which is contiguous thanks to the sort, is stored as no
    // answer in this single pass.
    while (g_cycle.list_index < g_cycle.reads.size() && same_device(g_cycle.reads[g_cycle.list_index], reference)) {
      CacheReference offline = g_cycle.reads[g_cycle.list_index++];
      cache_update_property(kCacheNoAnswer, &offline, nullptr);
    }
    return;
  }
  if (!d->binding.supports_rpm)
    read_single(reference, now);
  else
    read_multiple(now);
}

// ---- Write --------------------------------------------------------------------------------

// The write the cycle took has ended without an answer (the device is offline or unknown, or
// the client layer refused it).
void write_dropped(const CacheReference& reference)
{
  {
    DRIVER_LOCK_SCOPE();
    // std::max keeps the ended count from going backwards when a later write has already ended.
    if (CacheEntry* e = find_entry(cache_key(reference)))
      e->writes_ended = std::max(e->writes_ended, e->write_in_cycle);
  }
  wake_waiters();
}

void write_step(uint32_t now)
{
  // The reference is consumed whatever happens, so a write that is dropped or returns early is not
  // retried in this cycle.
  const CacheReference reference = g_cycle.writes[g_cycle.list_index++];
  CycleDevice* d = find_device(reference.device.instance);
  if (!d || !d->known || !d->binding.online) {
    write_dropped(reference);
    return;
  }
  Owned<WritePropertyRequest, pdu_free_write_property_request> request;
  request->object = reference.object;
  request->property = reference.property;
  request->array_index = reference.array_index;
  uint64_t write = 0;
  {
    DRIVER_LOCK_SCOPE();
    CacheEntry* e = find_entry(cache_key(reference));
    // An entry removed since collection leaves nothing to write or to end.
    if (!e)
      return;
    // A value that cannot be copied ends the write this cycle took, just as a dropped one does.
    if (value_copy_fresh(&request->value, &e->write_value) != VALUE_OK) {
      e->writes_ended = std::max(e->writes_ended, e->write_in_cycle);
      return;
    }
    request->priority = e->write_priority;
    // Value, priority and write number are read under the same lock, so they belong to the same
    // request. Sending happens after the lock is released.
    write = e->write_in_cycle;
  }
  char text[96];
  std::snprintf(text, sizeof text, "cache_write_property Device=%d Object=%d Instance=%d", int32_t(reference.device.instance),
                int32_t(reference.object.type), int32_t(reference.object.instance));
  trace(text);
  int32_t device = int32_t(reference.device.instance);
  bool sent = send_tracked({Asked::kWrite, device, {reference}, write}, seams().write_property, *request);
  if (sent) {
    DRIVER_LOCK_SCOPE();
    if (CacheEntry* e = find_entry(cache_key(reference)))
      e->write_sent = now;
  } else {
    write_dropped(reference);
  }
  address_binding_set_device_flag(device, kFlagBackoffTime, 0);
}

// ---- Answers ------------------------------------------------------------------------------

bool complex_ack(const ClientResult& result, uint8_t service)
{
  return result.present && result.type == kApduComplexAck && result.service_choice == service;
}

using OwnedReadPropertyAck = Owned<ReadPropertyAck, pdu_free_read_property_ack>;

// The value of a ReadProperty answer, decoded into `ack`; false for any other answer.
bool read_property_ack(const ClientResult& result, ReadPropertyAck* ack)
{
  if (!complex_ack(result, SERVICE_READ_PROPERTY))
    return false;
  pdu_buffer view = pdu_buffer_view(result.data.data(), uint32_t(result.data.size()));
  return pdu_decode_read_property_ack(&view, ack) == 0;
}

void services_answer(int32_t device, const ClientResult& result)
{
  OwnedReadPropertyAck ack;
  bool rpm = false, wpm = false;
  // Any answer other than a bit string clears both support flags, so such a device is read one
  // property at a time.
  if (read_property_ack(result, ack.get()) && ack->value.tag == TAG_BIT_STRING) {
    const BitString& bits = ack->value.payload.bits;
    auto bit = [&](uint32_t n) { return bits.bits && n < bits.count && bits.bits[n] != 0; };
    rpm = bit(kReadPropertyMultipleBit);
    wpm = bit(kWritePropertyMultipleBit);
  }
  address_binding_set_device_flag(device, kFlagSupportsRpm, rpm);
  address_binding_set_device_flag(device, kFlagSupportsWpm, wpm);
}

void segmentation_answer(int32_t device, const ClientResult& result)
{
  OwnedReadPropertyAck ack;
  uint32_t segmentation = 0;
  // An answer that is not an enumeration stores segmentation 0.
  if (read_property_ack(result, ack.get()) && ack->value.tag == TAG_ENUMERATED)
    segmentation = ack->value.payload.enumerated;
  address_binding_set_device_flag(device, kFlagSegmentation, segmentation);
}

void read_answer(const InFlight& asked, const ClientResult& result)
{
  if (asked.references.empty())
    return;
  OwnedReadPropertyAck ack;
  // A present answer that is not a ReadProperty acknowledgement (an error, reject or abort) is a
  // device error; no answer at all is stored as 31.
  if (read_property_ack(result, ack.get()))
    cache_update_property(0, &asked.references[0], &ack->value);
  else
    cache_update_property(result.present ? kDeviceError : kCacheNoAnswer, &asked.references[0], nullptr);
}

void read_multiple_answer(const InFlight& asked, const ClientResult& result)
{
  if (!complex_ack(result, SERVICE_READ_PROPERTY_MULTIPLE)) {
    int error = result.present ? kDeviceError : kCacheNoAnswer;
    for (const CacheReference& r : asked.references)
      cache_update_property(error, &r, nullptr);
    // A reject naming an unrecognized service clears the ReadPropertyMultiple flag, so the next
    // cycle uses single reads for this device.
    if (result.present && result.type == kApduReject && !result.data.empty() &&
        result.data[0] == kRejectUnrecognizedService)
      address_binding_set_device_flag(asked.device, kFlagSupportsRpm, 0);
    return;
  }
  trace("read_multiple_cache_indication");
  // What the answer holds is stored for the property it names; a property asked for that the
  // answer left out (or that did not decode) counts as an error of the device.
  Owned<ReadPropertyMultipleAck, pdu_free_read_property_multiple_ack> ack;
  pdu_buffer view = pdu_buffer_view(result.data.data(), uint32_t(result.data.size()));
  // The decode result is not checked; whatever did decode is matched, and the loop at the end
  // marks the rest as errors.
  pdu_decode_read_property_multiple_ack(&view, ack.get());
  std::vector<bool> stored(asked.references.size(), false);
  for (uint32_t i = 0; i < ack->results.count; ++i) {
    const ReadAccessResult* object = inline_list_get(&ack->results, i);
    for (uint32_t j = 0; object && j < object->results.count; ++j) {
      const ReadAccessResultElement* element = inline_list_get(&object->results, j);
      if (!element)
        continue;
      CacheReference named = cache_reference(uint32_t(asked.device), object->object.type, object->object.instance,
                                             element->property, element->array_index);
      for (std::size_t k = 0; k < asked.references.size(); ++k) {
        // Each asked reference takes at most one result. A repeated element goes to the next
        // identical unstored reference, or to none. Example: three asked and two answered leaves
        // the third stored as error 1.
        if (stored[k] || !same_property(asked.references[k], named))
          continue;
        stored[k] = true;
        // Choice 0 carries a value; any other choice carries the device's error.
        if (element->choice == 0)
          cache_update_property(0, &asked.references[k], &element->value);
        else
          cache_update_property(kDeviceError, &asked.references[k], nullptr);
        break;
      }
    }
  }
  for (std::size_t k = 0; k < asked.references.size(); ++k)
    if (!stored[k])
      cache_update_property(kDeviceError, &asked.references[k], nullptr);
}

void write_answer(const InFlight& asked, const ClientResult& result, uint32_t now)
{
  if (asked.references.empty())
    return;
  {
    DRIVER_LOCK_SCOPE();
    if (CacheEntry* e = find_entry(cache_key(asked.references[0]))) {
      // Only a SimpleACK counts as acknowledged. An error, reject, abort or missing answer sets
      // write_result to 1 and leaves writes_acknowledged where it was.
      bool acknowledged = result.present && result.type == kApduSimpleAck;
      e->write_result = acknowledged ? 0 : 1;
      if (acknowledged)
        e->writes_acknowledged = std::max(e->writes_acknowledged, asked.write);
      e->write_sent = now;
      // A write requested while this one was under way stays pending for the next cycle.
      if (!(int32_t(e->write_requested - e->write_taken) > 0))
        e->write_taken = now;
      e->writes_ended = std::max(e->writes_ended, asked.write);
    }
  }
  // Waiters are woken after the lock is released; the same order is kept in write_dropped.
  wake_waiters();
}

void on_answer(void* user_data, int, const BACnetAddress&, const ClientResult& result)
{
  InFlight asked;
  if (!take(user_data, &asked))
    return;
  uint32_t now = cache_detail::now();
  // Each answer restarts the quiet period, which delays the next probe sub-step and the next
  // collection.
  g_cycle.last_activity = now;
  switch (asked.asked) {
  case Asked::kServices:
    services_answer(asked.device, result);
    break;
  case Asked::kSegmentation:
    segmentation_answer(asked.device, result);
    break;
  case Asked::kRead:
    read_answer(asked, result);
    break;
  case Asked::kReadMultiple:
    read_multiple_answer(asked, result);
    break;
  case Asked::kWrite:
    write_answer(asked, result, now);
    break;
  }
}

}  // namespace

namespace cache_detail {

void refresh_reset()
{
  // The list limit is a test setting and survives the reset. Requests in flight are forgotten, so
  // their later answers are ignored. Stamping last_activity with now makes the first collection
  // wait out the quiet period.
  std::size_t limit = g_cycle.list_limit;
  g_cycle = Cycle{};
  g_cycle.list_limit = limit;
  g_cycle.last_activity = now();
}

}  // namespace cache_detail

void cache_execute()
{
  {
    DRIVER_LOCK_SCOPE();
    // Once the cache has been destroyed, no step runs, and the work lists stay as they are until
    // refresh_reset.
    if (!alive())
      return;
  }
  uint32_t now = cache_detail::now();
  switch (g_cycle.state) {
  case kCollect:
    // A collection starts only after more than kCacheQuietTicks without an answer or a collection,
    // so the cycle pauses while answers are still arriving.
    if (int32_t(now - g_cycle.last_activity) > int32_t(kCacheQuietTicks)) {
      g_cycle.last_activity = now;
      collect(now);
      g_cycle.list_index = 0;
      g_cycle.device_index = 0;
      g_cycle.state = kProbe;
    }
    break;
  case kProbe:
    if (g_cycle.device_index >= g_cycle.devices.size()) {
      g_cycle.list_index = 0;
      g_cycle.device_index = 0;
      g_cycle.state = kRead;
    } else if (room_for_request()) {
      probe_step(now);
    }
    break;
  case kRead:
    if (g_cycle.list_index >= g_cycle.reads.size()) {
      // The read list is freed as soon as it is done; the devices stay for the write state.
      release(g_cycle.reads);
      g_cycle.list_index = 0;
      g_cycle.state = kWrite;
    } else if (room_for_request()) {
      read_step(now);
    }
    break;
  default:
    if (g_cycle.list_index >= g_cycle.writes.size()) {
      // The device list and write list are freed at the end of the cycle; collect frees them again
      // anyway before refilling.
      release(g_cycle.devices);
      release(g_cycle.writes);
      g_cycle.list_index = 0;
      g_cycle.device_index = 0;
      g_cycle.state = kCollect;
    } else if (room_for_request()) {
      write_step(now);
    }
    break;
  }
}

int cache_cycle_state() { return g_cycle.state; }

// Applies when a list next grows; a list already above the limit keeps its items and refuses
// further appends.
void cache_set_list_limit(std::size_t references) { g_cycle.list_limit = references; }
