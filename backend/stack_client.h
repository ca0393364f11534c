// The job runner's link to the BACnet stack: starts and stops the stack as a BACnet/IP
// device, scans by Who-Is, and reads and writes remote File objects through blocking calls,
// checking first that the remote device is one of our units.
// Runs on the main thread; only OnIAm and OnWhoIs run on the stack thread (under the list's
// own lock).
#pragma once

#include "backend/job_runner.h"
#include "backend/who_is_windows.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class BACnetStackClient : public JobStackClient {
public:
  struct IAmRecord {
    uint32_t object_type = 0;
    uint32_t instance = 0;
    uint32_t max_apdu = 0;
    uint32_t segmentation = 0;
    uint32_t vendor = 0;
  };

  BACnetStackClient();
  ~BACnetStackClient() override;

  int Start(int32_t local_device, const std::string& ip, int udp_port, int network) override;
  int Stop() override;
  int ScanDevices(uint32_t low, uint32_t high, int wait_seconds, FILE* result) override;
  int ReadFileObject(uint32_t device, uint32_t file_instance, int32_t start, int32_t end, FILE* output,
                     bool check_model) override;
  int WriteFileObject(uint32_t device, uint32_t file_instance, int32_t start, int32_t end, FILE* input,
                      bool check_model) override;

  bool IsOwnModel(uint32_t device);
  // The text of a character-string property, empty when it cannot be read. `answered` is
  // false when the call failed here (no answer in time, a refused send, a Reject or Abort).
  std::string ReadString(uint32_t object_type, uint32_t instance, uint32_t property, bool* answered = nullptr);
  static int OnIAm(const void* request);
  // Our own Who-Is coming back tells that it went out.
  static int OnWhoIs(const void* request);

  // The waits of a device scan, until an answer comes or the time given; tests may count them.
  using Clock = std::chrono::steady_clock;
  std::function<void(std::unique_lock<std::mutex>&, Clock::time_point)> wait_until;

private:
  // What asking one window brought.
  struct Asked {
    bool sent = false;        // the Who-Is was heard back, or a device of the window answered
    std::size_t answers = 0;  // I-Ams that came in meanwhile
    uint64_t lost = 0;        // datagrams the ports lost meanwhile
  };
  // Asks one window of a scan and waits until its answers are in: no I-Am for a while, and not
  // before the time the devices took to answer the first window.
  Asked AskWindow(const WhoIsWindow& window, Clock::time_point deadline);
  // Sends the Who-Is of a window, again when it is not heard back in time; whether it went.
  bool SendWhoIs(const WhoIsWindow& window, std::unique_lock<std::mutex>& held);
  // Sends a Who-Is for the local device and waits up to `wait` until `own_i_ams` I-Ams of the
  // local device have come back since the start.
  void AnnounceToOurselves(std::chrono::milliseconds wait, int own_i_ams);
  std::vector<IAmRecord> TakeIAms();
  std::vector<uint32_t> HeardInstances();

  std::mutex iams_mutex_;
  std::condition_variable own_i_am_heard_;
  std::condition_variable scan_news_;  // an I-Am or our Who-Is came back
  bool collecting_ = false;
  std::vector<IAmRecord> iams_;
  int32_t local_device_ = -1;
  int own_i_ams_ = 0;  // I-Ams of the local device heard since the start
  bool started_ = false;
  // The scan's window being asked: its Who-Is heard back, an answer from within it, and when
  // the last I-Am came.
  WhoIsWindow asking_;
  bool who_is_heard_ = false;
  bool window_answered_ = false;
  Clock::time_point last_i_am_;
  Clock::duration answer_time_{};  // how long the devices took to answer the first window
};

// Maps a failed call's error part to the file operations' result: the BACnet error code for
// the services that carry one, -1 for every other failure (a code of 0 included: it means a
// local failure such as a time-out, never success).
int stack_client_error_result(int32_t status, uint32_t error_code);
