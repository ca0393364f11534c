/*
 * Starts, drives and stops the stack's modules from three ordered tables. Each step is keyed by a
 * module bit, so a program runs only the modules its mask selects. stack_modules_start runs the
 * start steps in table order, installing hooks between layers before each init. It takes its
 * return value only from the step marked as deciding, then broadcasts an I-Am for the device.
 * stack_modules_pass runs the per-pass steps on every call, and the per-second steps whenever the
 * wall-clock second has changed. stack_modules_stop runs the shutdown steps, which also clear the
 * hooks the start steps installed.
 */
#include "backend/stack_modules.h"

#include "backend/api/api_server.h"
#include "bacnet/application/application_layer.h"
#include "bacnet/cache/cache.h"
#include "bacnet/client/client_request.h"
#include "bacnet/client/device_discovery.h"
#include "bacnet/codec/pdu_buffer.h"
#include "bacnet/datalink/bacnetmstp.h"
#include "bacnet/foundation/bacnet_numbers.h"
#include "bacnet/foundation/os_wrappers.h"
#include "bacnet/foundation/stack_tick.h"
#include "bacnet/objects/device_object.h"
#include "bacnet/objects/event_notify.h"
#include "bacnet/objects/object_api.h"
#include "bacnet/objects/object_behaviour.h"
#include "bacnet/objects/object_database.h"
#include "bacnet/objects/object_hooks.h"
#include "bacnet/objects/object_table.h"
#include "bacnet/objects/serialize.h"
#include "bacnet/services/confirmed_services.h"
#include "bacnet/services/unconfirmed_services.h"

// Seams for the services layer: PDU broadcasts go to the API, Who-Has answers come from the object
// table, and clock settings go to the system clock setter. A program can pass these to
// stack_modules_start, where start_services installs them.
const ServicesSeams kProgramServicesSeams{api_broadcast_pdu_event, services_object_table_who_has,
                                          services_system_clock_setter};

namespace {

// Max APDU length that the start-up I-Am announces for the device.
constexpr uint32_t kAnnouncedMaxApdu = 480;
constexpr uint32_t kSegmentedBoth = 0;

// Everything a start step may need, bundled so that every step shares one signature. `add_objects`
// may be null, in which case start_objects adds no program objects.
struct StartArguments {
  StackConfig& config;
  const DriverContext* context;
  const ServicesSeams* seams;
  void (*add_objects)();
};

// ---- Start-up, in order. A step's result becomes the start result when `decides` is set.

int start_codec(const StartArguments& a) { return pdu_init(a.context); }

// The save function is installed before serialize_Init opens the objects file, so it is already
// set when the objects module starts next.
int start_objects_file(const StartArguments& a)
{
  object_set_save_function(serialize_SaveOwner);
  return serialize_Init(a.context, a.config.identity.objects_file);
}

// Gives the object layer its access to the application layer, data link, address binding, timers
// and object API through hooks rather than direct calls. The APDU timeout and retries hooks
// convert between the unsigned values the objects use and the signed ones the application layer
// keeps.
int start_objects(const StartArguments& a)
{
  ObjectHooks hooks;
  hooks.get_apdu_timeout = [] { return uint32_t(application_layer_get_apdu_timeout()); };
  hooks.set_apdu_timeout = [](uint32_t ms) { return application_layer_set_apdu_timeout(int32_t(ms)); };
  hooks.get_apdu_retries = [] { return uint32_t(application_layer_get_apdu_retries()); };
  hooks.set_apdu_retries = [](uint32_t retries) { return application_layer_set_apdu_retries(int32_t(retries)); };
  hooks.read_max_apdu = datalink_read_max_apdu;
  hooks.read_mstp_setting = bacnetmstp_read_device_property;
  hooks.get_local_instance = address_binding_get_local_instance_value;
  hooks.encode_binding_list = address_binding_encode_binding_list;
  hooks.scan_control = address_binding_scan_control;
  hooks.scan_status_text = address_binding_get_scan_status_text;
  hooks.read_device_property = address_binding_read_device_property;
  hooks.add_local_port = address_binding_add_local_port_value;
  hooks.send_i_am = address_binding_announce_device;
  hooks.object_timer = object_Timer;
  hooks.notify_change = object_api_notify_change;
  hooks.notify_event = object_api_notify_event;
  object_set_hooks(&hooks);
  // The client layer keeps a recipient's standing while a subscription or a recipient list
  // names it.
  client_set_naming_hook(event_name_recipients);
  // add_objects and the stored settings run even when object_Init fails. Its result is only
  // returned, and because this step does not decide, the start result never carries it.
  int rc = object_Init(uint32_t(a.config.device_instance), a.context, &a.config.identity);
  if (a.add_objects)
    a.add_objects();
  // The stored settings go into the objects before any request can reach them, and before the
  // first save could write the defaults over the file.
  serialize_OpenAtStart();
  return rc;
}

// Seams are set before services_init, so the services use the program's broadcast, Who-Has and
// clock functions from the start.
int start_services(const StartArguments& a)
{
  services_set_seams(a.seams);
  return services_init(a.context, &a.config.service_hooks);
}

int start_confirmed_handlers(const StartArguments&) { return services_register_confirmed_handlers(); }

int start_client(const StartArguments& a)
{
  // The client takes its retry count and timeout from the identity, cast to the signed types
  // client_init takes.
  return client_init(a.context, int32_t(a.config.identity.apdu_retries), int32_t(a.config.identity.apdu_timeout));
}

int start_binding(const StartArguments& a)
{
  // The data link's local-port hook is set before the binding starts. stop_binding clears it only
  // after clearing the binding.
  datalink_set_local_port_hook(address_binding_local_port_hook);
  return address_binding_init(a.context, a.config.device_instance);
}

// This is the only step marked as deciding, so its result becomes the result of
// stack_modules_start whenever the ports module is selected.
int start_ports(const StartArguments& a)
{
  api_install_link_type();
  return datalink_load_ports(a.context, &a.config.ports);
}

int start_application(const StartArguments& a)
{
  const StackConfig& config = a.config;
  // Connects the application layer to the services' indication handlers, the binding's heard-from
  // record and the driver lock, with timing taken from the config.
  application_layer_init(services_confirmed_indication, services_unconfirmed_indication, a.context,
                         address_binding_heard_from, driver_lock, driver_unlock, config.application_segment_timeout,
                         config.application_apdu_timeout, config.application_retries);
  // Always returns 0, so this step can never report a failure.
  application_layer_set_communication_state_function(client_get_communication_state);
  return 0;
}

int start_object_api(const StartArguments& a)
{
  // Broadcasters and the handle-gone hook are installed before object_api_init runs.
  object_api_set_broadcasters(api_broadcast_object_value_event, api_broadcast_object_event);
  object_api_set_handle_gone_hook(api_object_handle_gone);
  return object_api_init(a.context, a.config.object_value_change, a.config.object_event);
}

int start_cache(const StartArguments& a)
{
  cache_set_event_broadcaster(api_broadcast_cache_event);
  cache_set_handle_gone_hook(api_cache_handle_gone);
  return cache_init(a.context, a.config.cache_event);
}

// One start step. Its place in kStartOrder fixes when it runs relative to the others.
struct StartStep {
  StackModules module;
  int (*start)(const StartArguments&);  // null: the module is not part of this program
  bool decides;                         // its result is the start result
};

// The value library's log has its place in this order but no module in this program.
const StartStep kStartOrder[] = {
    {kModuleCodec, start_codec, false},
    {kModuleObjectsFile, start_objects_file, false},
    {kModuleObjects, start_objects, false},
    {kModuleServices, start_services, false},
    {kModuleConfirmedHandlers, start_confirmed_handlers, false},
    {kModuleClient, start_client, false},
    {kModuleBinding, start_binding, false},
    {kModulePorts, start_ports, true},
    {kModuleApplication, start_application, false},
    {kModuleObjectApi, start_object_api, false},
    {0, nullptr, false},  // the value library's log
    {kModuleCache, start_cache, false},
};

// ---- Periodic work and shut-down, each in its order.

struct Step {
  // One periodic or shutdown step, run only when `module` is in the caller's mask.
  StackModules module;
  void (*run)();
};

// clock_update is keyed to the cache module, so with the cache deselected the clock is not updated
// here. The clock update runs before cache_execute on every pass.
const Step kEveryPass[] = {
    {kModuleCache, clock_update},
    {kModuleObjects, [] { object_Poll(); }},
    {kModuleCache, cache_execute},
    {kModuleApplication, application_layer_periodic},
};

// Run once per change of the wall-clock second, ahead of that pass's per-pass work.
const Step kEverySecond[] = {
    {kModuleObjects, object_second_tick},
    {kModuleBinding, [] { address_binding_periodic(); }},
    {kModuleClient, [] { client_pending_tick(); }},
};

// The objects shut down while their hooks and the naming hook are still set. Only afterwards are
// both cleared.
void stop_objects()
{
  object_Shutdown();
  object_set_hooks(nullptr);
  client_set_naming_hook(nullptr);
}

// The file is closed before the save function is cleared.
void stop_objects_file()
{
  serialize_Exit();
  object_set_save_function(nullptr);
}

void stop_binding()
{
  address_binding_clear();
  datalink_set_local_port_hook(nullptr);
}

// Ports close first, before the layers that handle traffic are torn down, and the objects file
// goes last. Each teardown also clears the hooks its start step installed.
const Step kShutdownOrder[] = {
    {kModulePorts, datalink_close_all},
    {kModuleObjects, stop_objects},
    {kModuleApplication, application_layer_destroy},
    {kModuleClient, client_fail_parked},
    {kModuleBinding, stop_binding},
    {kModuleServices, [] { services_set_seams(nullptr); }},
    {kModuleObjectApi, [] { object_api_destroy(); }},
    {kModuleCache, cache_destroy},
    {kModuleObjectsFile, stop_objects_file},
};

// Runs, in table order, every step whose module bit is in `modules`. A module listed twice, such
// as the cache in kEveryPass, runs both of its steps.
template <std::size_t N>
void run_steps(const Step (&steps)[N], StackModules modules)
{
  for (const Step& step : steps)
    if (step.module & modules)
      step.run();
}

}  // namespace

// Steps with no function or with a module outside `modules` are skipped, and a failing step does
// not stop later ones. The result is 0 unless the ports step runs. For example, a mask without
// kModulePorts always returns 0.
int stack_modules_start(StackConfig& config, const DriverContext* context, StackModules modules,
                        const ServicesSeams* seams, void (*add_objects)())
{
  const StartArguments arguments{config, context, seams, add_objects};
  int result = 0;
  for (const StartStep& step : kStartOrder) {
    if (!step.start || !(step.module & modules))
      continue;
    int rc = step.start(arguments);
    if (step.decides)
      result = rc;
  }
  // The I-Am is broadcast whatever the mask and whatever the start result.
  client_broadcast_i_am(BACnetObjectId{OBJECT_DEVICE, uint32_t(config.device_instance)}, kAnnouncedMaxApdu,
                        kSegmentedBoth);
  return result;
}

// `noted_second` is the caller's state across passes. For example, with noted 100 and now 100 only
// the per-pass steps run. With now 101, the per-second steps run first and noted becomes 101. A
// clock set back to 95 runs them too.
void stack_modules_pass(StackModules modules, uint32_t& noted_second)
{
  // A change of the second, not a count of passes: a clock set back still runs the tasks.
  uint32_t now = os_wall_seconds();
  if (now != noted_second) {
    stack_modules_second(modules);
    noted_second = now;
  }
  run_steps(kEveryPass, modules);
}

// Also callable on its own to run the per-second steps without a pass.
void stack_modules_second(StackModules modules) { run_steps(kEverySecond, modules); }

// Stops only the modules in `modules`, in kShutdownOrder.
void stack_modules_stop(StackModules modules) { run_steps(kShutdownOrder, modules); }
