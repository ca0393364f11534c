/*
 * Caches remote BACnet property values, keyed by device, object, property and array index.
 * Entries, client ids and handles all live in one libiberty hash table, accessed under the driver
 * lock. Clients register for an id, bind handles to references, and read or write through them; a
 * write records its pending value and request number in the entry. Results arrive through
 * cache_update_property, which stores them, tells subscribers through the API broadcaster under
 * the lock and the host callback after it, then wakes waiters. Waiting helpers poll under the
 * driver lock and end when the cache is destroyed, re-initialised or stopped. Seams can replace
 * the client requests and the tick.
 */
#include "bacnet/cache/cache.h"

#include "bacnet/cache/cache_internal.h"
#include "bacnet/client/client_request.h"
#include "bacnet/foundation/bacnet_numbers.h"
#include "bacnet/foundation/stack_tick.h"
#include "bacnet/value/owned.h"
#include "bacnet/value/value.h"
#include "bacnet/value/value_records.h"

#include <libiberty/hashtab.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

namespace {

// Refresh that cache_add_property_default gives to properties other than Present_Value, which get
// 0.
constexpr uint8_t kDefaultRefresh = 60;
// Write priorities run from 1 to 16; 0 writes without one.
constexpr uint8_t kLowestPriority = 16;
// How long a waiter sleeps before looking again when nothing wakes it.
constexpr auto kWaitPoll = std::chrono::milliseconds(10);

// Three kinds share the one table, and their keys cannot collide. An entry key holds five numbers,
// a handle key two and a client key one, separated by "|".
enum ElementKind : uint32_t {
  kEntryElement = 0,
  kHandleElement = 1,
  kClientElement = 2,
};

// One dictionary element; `data` is a CacheEntry, a HandleData or a ClientData by kind.
struct Element {
  // Tells delete_element and the finders how to treat `data`.
  uint32_t kind;
  // Owned copy made with strdup, freed by delete_element.
  char* key;
  void* data;
};

// A bound handle. The reference is kept so the handle can find its entry's key and leave its
// subscriber list.
struct HandleData {
  uint32_t client;
  uint32_t handle;
  CacheReference reference;
};

// Its presence under the client's key marks the id as registered.
struct ClientData {
  uint32_t id;
  uint32_t reserved;
};

// All cache state, guarded by the driver lock.
struct CacheState {
  // Null before init and after destroy; every dictionary function then does nothing.
  htab_t table = nullptr;
  // Counts only entry elements and is checked against kCacheEntryLimit.
  std::size_t entries = 0;
  DriverLogFunction log = nullptr;
  CacheEventFunction event = nullptr;
  CacheSeams seams;
  // The two id counters are not reset by cache_init, so ids keep rising across re-inits.
  uint32_t next_client = 1;
  uint32_t next_handle = 1;
};

CacheState g;
// Atomic so they can be set and read without the driver lock.
std::atomic<CacheEventFunction> g_broadcaster{nullptr};
std::atomic<CacheHandleGoneFunction> g_handle_gone{nullptr};
// Changes with every init and destroy, so a wait that began before either ends.
std::atomic<uint64_t> g_epoch{0};
// Set when the stack stops: waits end at once until the next init.
std::atomic<bool> g_waits_stopped{false};

// The waiting helpers sleep here between looks; every result, write end and destroy wakes them.
std::mutex g_wait_mutex;
// Waiters sleep on this signal with g_wait_mutex held.
std::condition_variable g_wait_signal;
// Rises on every wake. A waiter compares it with the value it read before its look, so a wake that
// lands between the look and the sleep is not missed.
uint64_t g_wakes = 0;

// The real tick seam.
uint32_t stack_tick() { return clock_get_tick(); }

// The real request senders. Each forwards to the client layer, passing null for the argument
// between the device and the request.
int send_read_property(ClientRequestCallback callback, void* user_data, int32_t device,
                       const ReadPropertyRequest* request)
{
  return client_read_property(callback, user_data, device, nullptr, request);
}

int send_read_property_multiple(ClientRequestCallback callback, void* user_data, int32_t device,
                                const ReadPropertyMultipleRequest* request)
{
  return client_read_property_multiple(callback, user_data, device, nullptr, request);
}

int send_write_property(ClientRequestCallback callback, void* user_data, int32_t device,
                        const WritePropertyRequest* request)
{
  return client_write_property(callback, user_data, device, nullptr, request);
}

// The seams used when no other is chosen.
CacheSeams real_seams()
{
  CacheSeams s;
  s.read_property = send_read_property;
  s.read_property_multiple = send_read_property_multiple;
  s.write_property = send_write_property;
  s.tick = stack_tick;
  s.free_transactions = client_free_transactions;
  return s;
}

// ---- The dictionary (under the lock) ------------------------------------------------------

hashval_t hash_element(const void* element) { return htab_hash_string(static_cast<const Element*>(element)->key); }

// Elements are equal when their keys match as strings; kind plays no part, which the distinct key
// forms allow.
int equal_elements(const void* a, const void* b)
{
  return std::strcmp(static_cast<const Element*>(a)->key, static_cast<const Element*>(b)->key) == 0;
}

// The table calls this for each element it drops, on htab_remove_elt and on htab_delete, so
// removing a key also frees its data. A dropped handle calls the gone hook in every case:
// cache_remove_handle, unregistering, a failed bind, or destroy.
void delete_element(void* p)
{
  auto* element = static_cast<Element*>(p);
  switch (element->kind) {
  case kEntryElement: {
    auto* entry = static_cast<CacheEntry*>(element->data);
    value_free(&entry->value);
    value_free(&entry->write_value);
    delete entry;
    // Keeps the entry count right when an entry is removed on its own.
    --g.entries;
    break;
  }
  case kHandleElement: {
    auto* bound = static_cast<HandleData*>(element->data);
    if (CacheHandleGoneFunction gone = g_handle_gone.load())
      gone(bound->client, bound->handle);
    delete bound;
    break;
  }
  default:
    delete static_cast<ClientData*>(element->data);
    break;
  }
  std::free(element->key);
  std::free(element);
}

// Null when the key is absent or the cache is not initialised.
Element* find_element(const std::string& key)
{
  if (!g.table)
    return nullptr;
  // The probe borrows the key's characters; hashing and comparing only read them.
  Element probe{0, const_cast<char*>(key.c_str()), nullptr};
  return static_cast<Element*>(htab_find(g.table, &probe));
}

// Stores `data` under a key that is not there yet; false (the data stays the caller's) when
// the key exists or memory runs out.
bool insert_element(const std::string& key, uint32_t kind, void* data)
{
  if (!g.table)
    return false;
  Element probe{0, const_cast<char*>(key.c_str()), nullptr};
  // Null when the table cannot grow. A non-null `*slot` means the key is already there.
  void** slot = htab_find_slot(g.table, &probe, INSERT);
  if (!slot || *slot)
    return false;
  auto* element = static_cast<Element*>(std::malloc(sizeof(Element)));
  char* copy = strdup(key.c_str());
  if (!element || !copy) {
    std::free(element);
    std::free(copy);
    htab_clear_slot(g.table, slot);
    return false;
  }
  *element = Element{kind, copy, data};
  *slot = element;
  return true;
}

// Removes and frees the element and its data. A key that is absent changes nothing.
void remove_element(const std::string& key)
{
  if (!g.table)
    return;
  Element probe{0, const_cast<char*>(key.c_str()), nullptr};
  htab_remove_elt(g.table, &probe);
}

// Visits every live element. The callback returns 1 so the traversal goes on to the end. Visitors
// must not remove elements, which is why cache_unregister_client collects handles first and
// removes them afterwards.
void walk(const std::function<void(Element&)>& visit)
{
  if (!g.table)
    return;
  htab_traverse_noresize(
      g.table,
      [](void** slot, void* state) {
        (*static_cast<const std::function<void(Element&)>*>(state))(*static_cast<Element*>(*slot));
        return 1;
      },
      const_cast<std::function<void(Element&)>*>(&visit));
}

// A client's key is just its id.
std::string client_key(uint32_t client) { return std::to_string(client); }

// A handle's key is "client|handle", so equal handle ids of different clients do not clash.
std::string handle_key(uint32_t client, uint32_t handle)
{
  return std::to_string(client) + "|" + std::to_string(handle);
}

// Null unless the key names a handle element.
HandleData* find_handle(uint32_t client, uint32_t handle)
{
  Element* element = find_element(handle_key(client, handle));
  return element && element->kind == kHandleElement ? static_cast<HandleData*>(element->data) : nullptr;
}

// The entry of the reference, made (never read, accessed now) when missing; null when the
// limit is reached or memory runs out.
CacheEntry* find_or_create_entry(const CacheReference& reference, bool* created = nullptr)
{
  // `created` lets bind_handle remove an entry it made itself when a later step fails.
  if (created)
    *created = false;
  std::string key = cache_key(reference);
  if (CacheEntry* entry = cache_detail::find_entry(key))
    return entry;
  // Past kCacheEntryLimit entries, no new reference is tracked.
  if (!g.table || g.entries >= kCacheEntryLimit)
    return nullptr;
  auto* entry = new (std::nothrow) CacheEntry;
  if (!entry)
    return nullptr;
  entry->reference = reference;
  // The stored reference is always typed as a device, whatever type the caller passed; the key
  // holds only the device instance.
  entry->reference.device.type = OBJECT_DEVICE;
  entry->last_access = cache_detail::now();
  if (!insert_element(key, kEntryElement, entry)) {
    delete entry;
    return nullptr;
  }
  ++g.entries;
  if (created)
    *created = true;
  return entry;
}

// Subscribers are identified by the client and handle pair alone.
bool same_subscriber(const CacheSubscriber& s, uint32_t client, uint32_t handle)
{
  return s.client == client && s.handle == handle;
}

// Subscribers stay sorted by cache_compare_handles so lower_bound finds the place. Subscribing
// again only updates the refresh. Setting `announce` makes store_result tell the next result even
// when the value is unchanged. Only an allocation failure returns false.
bool subscribe(CacheEntry& entry, uint32_t client, uint32_t handle, uint8_t refresh)
{
  entry.announce = true;
  CacheHandle wanted{client, handle};
  auto at = std::lower_bound(entry.subscribers.begin(), entry.subscribers.end(), wanted,
                             [](const CacheSubscriber& s, const CacheHandle& h) {
                               return cache_compare_handles({s.client, s.handle}, h) < 0;
                             });
  if (at != entry.subscribers.end() && same_subscriber(*at, client, handle)) {
    at->refresh = refresh;
    return true;
  }
  try {
    entry.subscribers.insert(at, CacheSubscriber{client, handle, refresh});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Removes the pair from the entry named by `reference`, if that entry exists.
void unsubscribe(const CacheReference& reference, uint32_t client, uint32_t handle)
{
  if (CacheEntry* entry = cache_detail::find_entry(cache_key(reference)))
    std::erase_if(entry->subscribers, [&](const CacheSubscriber& s) { return same_subscriber(s, client, handle); });
}

// Binds the handle to the reference and subscribes it; a handle bound before leaves its old
// entry. On failure nothing made here stays.
int bind_handle(uint32_t client, uint32_t handle, const CacheReference& reference, uint8_t refresh)
{
  bool created = false;
  CacheEntry* entry = find_or_create_entry(reference, &created);
  if (!entry)
    return -1;
  std::string key = handle_key(client, handle);
  HandleData* bound = find_handle(client, handle);
  bool new_handle = !bound;
  // A rebound handle keeps its HandleData, leaves the old entry's subscribers and takes the new
  // reference.
  if (bound) {
    unsubscribe(bound->reference, client, handle);
    bound->reference = entry->reference;
  } else {
    bound = new (std::nothrow) HandleData{client, handle, entry->reference};
    if (!bound || !insert_element(key, kHandleElement, bound)) {
      delete bound;
      // An entry that existed before the call is left in place; only one made here is removed.
      if (created)
        remove_element(cache_key(reference));
      return -1;
    }
  }
  if (!subscribe(*entry, client, handle, refresh)) {
    if (new_handle)
      remove_element(key);
    if (created)
      remove_element(cache_key(reference));
    return -1;
  }
  return 0;
}

// ---- Events ------------------------------------------------------------------------------

struct Event {
  // One notice for one subscriber.
  CacheReference reference;
  // The value is owned, so an event stays valid after the lock is released.
  OwnedValue value;
  int error;
  uint32_t client;
  uint32_t handle;
};

// The remote API's clients are told under the lock that found the subscribers, so that no
// event of a handle can follow the handle's end (which takes what the clients are owed of it).
void tell_api_clients(std::vector<Event>& events)
{
  if (CacheEventFunction broadcaster = g_broadcaster.load())
    for (Event& e : events)
      broadcaster(&e.reference, e.value.get(), e.error, e.client, e.handle);
}

// Told outside the lock.
void tell_host(std::vector<Event>& events, CacheEventFunction callback)
{
  if (callback)
    for (Event& e : events)
      callback(&e.reference, e.value.get(), e.error, e.client, e.handle);
}

// Stores one result; true when the subscribers are to be told. A value that cannot be
// copied is stored as an error of the device (`error` tells what was stored).
bool store_result(CacheEntry& entry, int& error, const BACnetValue* value)
{
  // Starts from `announce`. For example, valid 5 followed by 5 is unchanged, but 5 followed by 6
  // is changed. kCacheNoAnswer arriving while already Unknown is unchanged unless announce is set.
  bool changed = entry.announce;
  if (error == 0) {
    OwnedValue copy;
    if (!value || value_copy_fresh(copy.get(), value) != VALUE_OK) {
      // The error is then stored as a device error by the branch below.
      error = 1;
    } else {
      changed = changed || entry.status != kCacheValid || value_order(copy.get(), &entry.value) != 0;
      value_free(&entry.value);
      entry.value = copy.release();
      entry.status = kCacheValid;
    }
  }
  if (error == kCacheNoAnswer) {
    changed = changed || entry.status != kCacheUnknown;
    entry.status = kCacheUnknown;
  } else if (error != 0) {
    changed = changed || entry.status != kCacheDeviceError;
    entry.status = kCacheDeviceError;
  }
  // Read and update times are set on errors too.
  entry.last_update = entry.last_read = cache_detail::now();
  entry.announce = false;
  // Counts every result; cache_read_by_handle waits for this counter to move.
  ++entry.results;
  return changed;
}

// ---- Waiting helpers ---------------------------------------------------------------------

enum class Look { kPending, kDone, kGone };

// Looks (under the lock) every 10 ms and at every wake-up until the look is done; false when
// the cache, or what the look needs, went first.
bool wait_until(const std::function<Look()>& look)
{
  // Taken before the first look, so a destroy or init at any later time ends the wait. Callers
  // must not hold the driver lock, which every look takes.
  uint64_t epoch = g_epoch.load();
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> held(g_wait_mutex);
      // Read before the look, so that a wake arriving during the look ends the following sleep at
      // once.
      seen = g_wakes;
    }
    Look now;
    {
      DRIVER_LOCK_SCOPE();
      now = (!cache_detail::alive() || g_epoch.load() != epoch || g_waits_stopped) ? Look::kGone : look();
    }
    if (now != Look::kPending)
      return now == Look::kDone;
    std::unique_lock<std::mutex> held(g_wait_mutex);
    // Sleeps at most kWaitPoll, or until g_wakes moves past `seen`.
    g_wait_signal.wait_for(held, kWaitPoll, [&] { return g_wakes != seen; });
  }
}

// Stores a copy of the value as the entry's pending write, under the lock. The entry is created if
// missing. A failed copy returns the value layer's code and leaves the timing fields and the
// request count unchanged.
int set_value(const CacheReference& reference, const BACnetValue* value, uint8_t priority, uint64_t* request)
{
  DRIVER_LOCK_SCOPE();
  CacheEntry* entry = find_or_create_entry(reference);
  if (!entry)
    return kCacheSetMissing;
  uint32_t now = cache_detail::now();
  entry->last_access = now;
  int rc = value ? value_copy_fresh(&entry->write_value, value) : VALUE_BAD_ARGUMENT;
  // A value that could not be copied is not sent.
  if (rc != VALUE_OK)
    return rc;
  entry->write_requested = now;
  // For a tick of 1000, write_requested becomes 1000 and write_taken 999.
  entry->write_taken = now - 1;
  entry->write_priority = priority;
  // Requests are numbered per entry. For example, two writes get 1 and 2, and a waiter for 2 ends
  // only when writes_ended reaches 2.
  if (request)
    *request = ++entry->writes_requested;
  else
    ++entry->writes_requested;
  return VALUE_OK;
}

}  // namespace

// ---- Internal interface -------------------------------------------------------------------

std::string cache_key(const CacheReference& reference)
{
  // The five numbers in decimal between "|", as "%d" writes them, without the formatter: a
  // key is made for every look-up.
  const int32_t numbers[] = {int32_t(reference.device.instance), int32_t(reference.object.type),
                             int32_t(reference.object.instance), int32_t(reference.property), reference.array_index};
  // Five int32 values take at most 11 characters each, plus four separators: 59 characters, within
  // the 80. For example, device 5, type 2, instance 3, property 85 and index -1 give
  // "5|2|3|85|-1".
  char key[80];
  char* end = key;
  for (int32_t n : numbers) {
    if (end != key)
      *end++ = '|';
    end = std::to_chars(end, key + sizeof key, n).ptr;
  }
  return std::string(key, end);
}

namespace cache_detail {

// Falls back to clock_get_tick while no seams are set.
uint32_t now() { return g.seams.tick ? g.seams.tick() : clock_get_tick(); }

// Null unless the key names an entry element.
CacheEntry* find_entry(const std::string& key)
{
  Element* element = find_element(key);
  return element && element->kind == kEntryElement ? static_cast<CacheEntry*>(element->data) : nullptr;
}

// Calls `visit` for entry elements only. The same no-removal rule as walk applies.
void each_entry(void (*visit)(CacheEntry& entry, void* state), void* state)
{
  walk([&](Element& e) {
    if (e.kind == kEntryElement)
      visit(*static_cast<CacheEntry*>(e.data), state);
  });
}

// Removes the key only when it names an entry, so a handle or client key is left alone.
void remove_entry(const std::string& key)
{
  if (find_entry(key))
    remove_element(key);
}

// True between a successful cache_init and the next destroy.
bool alive() { return g.table != nullptr; }

// The counter rises under the wait mutex; the notify comes after the mutex is released.
void wake_waiters()
{
  {
    std::lock_guard<std::mutex> held(g_wait_mutex);
    ++g_wakes;
  }
  g_wait_signal.notify_all();
}

const CacheSeams& seams() { return g.seams; }

// Logs only when the trace option was set at the last init.
void trace(const char* text)
{
  if (g.log)
    g.log(kCacheLogLevel, text);
}

}  // namespace cache_detail

// ---- Public interface ---------------------------------------------------------------------

CacheReference cache_reference(uint32_t device, uint32_t object_type, uint32_t object_instance, uint32_t property,
                               int32_t array_index)
{
  // The device part is always typed OBJECT_DEVICE.
  return CacheReference{{object_type, object_instance}, property, array_index, {OBJECT_DEVICE, device}};
}

// Orders handles by client first, then by handle number.
int cache_compare_handles(const CacheHandle& a, const CacheHandle& b)
{
  if (a.client != b.client)
    return a.client < b.client ? -1 : 1;
  if (a.handle != b.handle)
    return a.handle < b.handle ? -1 : 1;
  return 0;
}

// Members left unset fall back to the real ones, and a null argument restores them all. Seams
// survive destroy and init, because cache_init installs the real ones only when no tick is set.
void cache_set_seams(const CacheSeams* seams)
{
  CacheSeams chosen = seams ? *seams : CacheSeams{};
  CacheSeams real = real_seams();
  if (!chosen.read_property)
    chosen.read_property = real.read_property;
  if (!chosen.read_property_multiple)
    chosen.read_property_multiple = real.read_property_multiple;
  if (!chosen.write_property)
    chosen.write_property = real.write_property;
  if (!chosen.tick)
    chosen.tick = real.tick;
  if (!chosen.free_transactions)
    chosen.free_transactions = real.free_transactions;
  DRIVER_LOCK_SCOPE();
  g.seams = chosen;
}

// Destroys any previous table first, so every init starts empty. The epoch bump ends waits begun
// before, and a stop from earlier is lifted. Returns -1 when the table cannot be made.
int cache_init(const DriverContext* context, CacheEventFunction event)
{
  cache_destroy();
  DRIVER_LOCK_SCOPE();
  if (!g.seams.tick)
    g.seams = real_seams();
  g.log = (context && context->options[kCacheTraceOption]) ? context->log : nullptr;
  g.event = event;
  g.entries = 0;
  // calloc/free keep libiberty's own allocator (which aborts) out of the way.
  g.table = htab_create_alloc(0, hash_element, equal_elements, delete_element, calloc, free);
  ++g_epoch;
  g_waits_stopped = false;
  cache_detail::refresh_reset();
  return g.table ? 0 : -1;
}

// htab_delete runs delete_element on every element, so the gone hook fires for each bound handle.
// Waiters are woken after the lock is released and find the cache gone.
void cache_destroy()
{
  {
    DRIVER_LOCK_SCOPE();
    cache_detail::refresh_reset();
    if (g.table)
      htab_delete(g.table);
    g.table = nullptr;
    g.entries = 0;
    ++g_epoch;
  }
  cache_detail::wake_waiters();
}

// Atomic stores, so these can be set without the driver lock.
void cache_set_event_broadcaster(CacheEventFunction broadcaster) { g_broadcaster.store(broadcaster); }

void cache_set_handle_gone_hook(CacheHandleGoneFunction gone) { g_handle_gone.store(gone); }

// Takes no driver lock. Waits in progress end, and so do waits begun later, until the next init.
void cache_stop_waits()
{
  g_waits_stopped = true;
  cache_detail::wake_waiters();
}

// Tries up to 1000 candidates, skipping 0 and ids still registered. For example, with the counter
// at UINT32_MAX the candidates run UINT32_MAX, then 0 (skipped), then 1.
int cache_register_client(uint32_t* id)
{
  if (!id)
    return -1;
  DRIVER_LOCK_SCOPE();
  if (!g.table)
    return -1;
  // The next id that no living client holds (0 is never handed out).
  for (uint32_t tries = 0; tries < 1000; ++tries) {
    uint32_t candidate = g.next_client++;
    if (candidate == 0 || find_element(client_key(candidate)))
      continue;
    auto* client = new (std::nothrow) ClientData{candidate, 0};
    if (!client || !insert_element(client_key(candidate), kClientElement, client)) {
      delete client;
      return -1;
    }
    *id = candidate;
    return 0;
  }
  return -1;
}

// Clears the client's subscriptions from every entry, then removes its handles, each calling the
// gone hook, and finally its id. Entries stay cached. An unregistered id gives -1.
int cache_unregister_client(uint32_t id)
{
  DRIVER_LOCK_SCOPE();
  if (!find_element(client_key(id)))
    return -1;
  std::vector<CacheHandle> handles;
  walk([&](Element& e) {
    if (e.kind == kEntryElement) {
      auto& subscribers = static_cast<CacheEntry*>(e.data)->subscribers;
      std::erase_if(subscribers, [id](const CacheSubscriber& s) { return s.client == id; });
    } else if (e.kind == kHandleElement && static_cast<HandleData*>(e.data)->client == id) {
      handles.push_back({id, static_cast<HandleData*>(e.data)->handle});
    }
  });
  for (const CacheHandle& h : handles)
    remove_element(handle_key(h.client, h.handle));
  remove_element(client_key(id));
  return 0;
}

// Takes the next handle number not already bound for this client. The counter is shared by all
// clients, while only this client's handles are checked.
int cache_add_property(uint32_t* handle, const CacheReference* reference, uint8_t refresh, uint32_t client)
{
  if (!handle || !reference)
    return -1;
  DRIVER_LOCK_SCOPE();
  if (!g.table)
    return -1;
  uint32_t id = 0;
  do {
    id = g.next_handle++;
  } while (id == 0 || find_element(handle_key(client, id)));
  if (bind_handle(client, id, *reference, refresh) != 0)
    return -1;
  *handle = id;
  return 0;
}

// The caller picks the handle number; a handle already bound is moved to the new reference.
// Present_Value gets refresh 0, other properties kDefaultRefresh.
int cache_add_property_default(const CacheReference* reference, uint32_t client, uint32_t handle)
{
  if (!reference)
    return -1;
  DRIVER_LOCK_SCOPE();
  return bind_handle(client, handle, *reference, reference->property == PROP_PRESENT_VALUE ? 0 : kDefaultRefresh);
}

// Leaves the entry's subscribers, then drops the handle, which calls the gone hook.
int cache_remove_handle(uint32_t client, uint32_t handle)
{
  DRIVER_LOCK_SCOPE();
  HandleData* bound = find_handle(client, handle);
  if (!bound)
    return -1;
  unsubscribe(bound->reference, client, handle);
  remove_element(handle_key(client, handle));
  return 0;
}

// Without `no_wait`, waits for a result stored after the call and returns that value. It gives -1
// if the handle or entry goes away or the waits end. The result counter is noted under the lock
// before the first read.
int cache_read_by_handle(uint32_t client, uint32_t handle, uint8_t no_wait, BACnetValue* value,
                         CacheReadResult* result)
{
  CacheReference reference;
  uint64_t results_before = 0;
  {
    DRIVER_LOCK_SCOPE();
    HandleData* bound = find_handle(client, handle);
    if (!bound)
      return -1;
    reference = bound->reference;
    if (CacheEntry* entry = cache_detail::find_entry(cache_key(reference)))
      results_before = entry->results;
  }
  int r = cache_get_value(&reference, value);
  if (!no_wait) {
    std::string key = cache_key(reference);
    bool stored = wait_until([&] {
      CacheEntry* entry = cache_detail::find_entry(key);
      if (!entry || !find_handle(client, handle))
        return Look::kGone;
      return entry->results != results_before ? Look::kDone : Look::kPending;
    });
    if (!stored)
      return -1;
    r = cache_get_value(&reference, value);
  }
  if (result) {
    result->result = r;
    // For example, r = 3 gives class 5 and code 2, while r = 0 gives 0 and 0.
    result->error_class = r ? 5 : 0;
    result->error_code = r ? uint32_t(r - 1) : 0;
  }
  return 0;
}

// Priorities 0 to 16 are accepted. Without `no_wait`, succeeds only if the write ends and is
// acknowledged. For example, request 3 with writes_ended 3 and writes_acknowledged 2 returns -1.
int cache_write_by_handle(uint32_t client, uint32_t handle, uint8_t no_wait, const BACnetValue* value,
                          uint8_t priority)
{
  // A priority the WriteProperty cannot carry is refused before anything is stored to send.
  if (priority > kLowestPriority)
    return -1;
  CacheReference reference;
  {
    DRIVER_LOCK_SCOPE();
    HandleData* bound = find_handle(client, handle);
    if (!bound)
      return -1;
    reference = bound->reference;
  }
  uint64_t request = 0;
  if (set_value(reference, value, priority, &request) != VALUE_OK)
    return -1;
  if (no_wait)
    return 0;
  std::string key = cache_key(reference);
  bool acknowledged = false;
  bool ended = wait_until([&] {
    CacheEntry* entry = cache_detail::find_entry(key);
    if (!entry || !find_handle(client, handle))
      return Look::kGone;
    acknowledged = entry->writes_acknowledged >= request;
    return entry->writes_ended >= request ? Look::kDone : Look::kPending;
  });
  return ended && acknowledged ? 0 : -1;
}

// Creates a missing entry within the limit, so a first get starts tracking the reference. A valid
// entry returns value_copy_fresh's result. Any other status not listed here returns 1.
int cache_get_value(const CacheReference* reference, BACnetValue* value)
{
  if (!reference || !value)
    return kCacheGetMissing;
  DRIVER_LOCK_SCOPE();
  CacheEntry* entry = find_or_create_entry(*reference);
  if (!entry)
    return kCacheGetMissing;
  entry->last_access = cache_detail::now();
  switch (entry->status) {
  case kCacheUnknown:
    return kCacheNoAnswer;
  case kCacheNeverRead:
    return kCacheNotRead;
  case kCacheValid:
    return value_copy_fresh(value, &entry->value);
  default:
    return 1;
  }
}

// Also creates a missing entry. When none can be had, prints the five numbers to stdout.
int cache_get_write_status(const CacheReference* reference)
{
  if (!reference)
    return kCacheWriteStatusMissing;
  DRIVER_LOCK_SCOPE();
  CacheEntry* entry = find_or_create_entry(*reference);
  if (!entry) {
    std::printf("%d %d %d %d %d not found \n", int32_t(reference->device.instance), int32_t(reference->object.type),
                int32_t(reference->object.instance), int32_t(reference->property), reference->array_index);
    std::fflush(stdout);
    return kCacheWriteStatusMissing;
  }
  return entry->write_result;
}

// A null value reaches set_value and returns VALUE_BAD_ARGUMENT.
int cache_set_value(const CacheReference* reference, const BACnetValue* value, uint8_t priority)
{
  if (!reference)
    return kCacheSetMissing;
  return set_value(*reference, value, priority, nullptr);
}

// Results for a reference with no entry are dropped. Waiters are woken after the lock is released,
// and the host is told last, outside it.
void cache_update_property(int error, const CacheReference* reference, const BACnetValue* value)
{
  if (!reference)
    return;
  std::vector<Event> events;
  CacheEventFunction host = nullptr;
  {
    DRIVER_LOCK_SCOPE();
    host = g.event;
    CacheEntry* entry = cache_detail::find_entry(cache_key(*reference));
    if (!entry)
      return;
    if (store_result(*entry, error, value)) {
      try {
        // If the reservation fails, the loop stops at the capacity it has, so no subscriber past
        // it is told and no push allocates under the lock.
        events.reserve(entry->subscribers.size());
      } catch (const std::bad_alloc&) {
      }
      for (const CacheSubscriber& s : entry->subscribers) {
        if (events.size() == events.capacity())
          break;
        Event e{entry->reference, {}, error, s.client, s.handle};
        // `error` may have been set by store_result; a value is attached only to a stored value.
        if (error == 0)
          value_copy_fresh(e.value.get(), &entry->value);
        events.push_back(std::move(e));
      }
      tell_api_clients(events);
    }
  }
  cache_detail::wake_waiters();
  tell_host(events, host);
}

// Reports on an existing entry only. It neither creates the entry nor touches last_access.
int cache_inspect(const CacheReference* reference, CacheEntryView* view)
{
  if (!reference || !view)
    return -1;
  DRIVER_LOCK_SCOPE();
  const CacheEntry* e = cache_detail::find_entry(cache_key(*reference));
  if (!e)
    return -1;
  *view = CacheEntryView{e->status,       e->last_read,      e->last_access,    e->last_update,
                         e->write_requested, e->write_taken, e->write_sent,     e->write_result,
                         e->write_priority,  e->subscribers.size()};
  return 0;
}

// Read under the lock, so the count matches the table at that moment.
std::size_t cache_entry_count()
{
  DRIVER_LOCK_SCOPE();
  return g.entries;
}
