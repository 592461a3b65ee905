#pragma once

#include "records/Records.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace mossbell {

// Records of play in one file (history.db). Record… calls only queue: one writer thread of the store's own
// opens the file and writes the queue in batches, one transaction each, so neither a run nor the
// user-interface thread ever waits on the disk.
//
// When the file cannot be opened or written (no such folder, no rights, locked by another program past the
// busy time-out, from a newer program, disk full) the store says so in one log line and from then on drops
// what it is given: play goes on without records. A damaged file is renamed to
// "<name>.corrupt-yyyymmdd-hhnnss" (with its write-ahead log, when there is one) and a new one started;
// the store never deletes a file.
class TRecordStore {
  public:
    // Receives the store's log lines ("[SYSTEM]…") on the writer thread, or on the thread of a Record… call
    // that found the queue full. It must not block long nor call back into the store.
    using TLogSink = std::function<void(const std::string& szLine)>;

    struct ROptions {
        std::size_t nQueueLimit = 10000;  // when full, the oldest record is dropped
        std::size_t nBatchLimit = 500;    // records per transaction at most
        // How long the first queued record waits for others to share its transaction.
        std::chrono::milliseconds BatchDelay{1000};
        // How long a write waits for a file another program has locked.
        std::chrono::milliseconds BusyTimeout{5000};
    };

    struct RStats {
        std::size_t nWritten = 0;  // records in committed transactions
        std::size_t nBatches = 0;  // committed transactions
        std::size_t nDropped = 0;  // records dropped from a full queue or while recording is off
    };

    TRecordStore(std::filesystem::path Path, TLogSink fnLog);
    TRecordStore(std::filesystem::path Path, TLogSink fnLog, ROptions Options);
    // Writes what is still queued (bounded by the busy time-out), then closes the file.
    ~TRecordStore();
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    const std::filesystem::path& Path() const { return F_path; }

    // False once recording has been turned off by a failure.
    bool Recording() const;

    // Any thread; never waits on the disk. Every record names its character, szUid (the session's user id;
    // empty when none is known). An inventory equal to the character's last one in the file is not stored
    // again.
    void RecordInventory(std::string szUid, const TInventoryCounts& Counts,
                         TRecordClock::time_point Time = TRecordClock::now());
    void RecordRun(RActionRun Run);
    // Stored under its EventName.
    void RecordEvent(std::string szUid, TPlayEvent Event, std::string szText,
                     TRecordClock::time_point Time = TRecordClock::now());

    // Waits until everything queued before the call is written (or dropped), or until msLimit has passed
    // (false then). For tests, the command line and a program about to end.
    bool Flush(std::chrono::milliseconds msLimit);

    RStats Stats() const;

  private:
    struct TShared;
    static void Write(const std::shared_ptr<TShared>& pShared);

    std::filesystem::path F_path;
    std::shared_ptr<TShared> F_pShared;
    std::thread F_thread;
};

}  // namespace mossbell
