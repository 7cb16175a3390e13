#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "support/zaman.h"

// Whether trace files can be written, said once per lasting change: a
// failure at once, the recovery only once writes have worked for a minute
// without a failure between (a full disk lets a small write through now and
// then, and the words would flap with it).
class TraceWriteHealth {
  public:
    enum class Say { Nothing, Failing, Working };
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSteady{60};

    Say on_write(bool ok, Clock::time_point now);
    // A failure already said elsewhere (the start's own words on the folder).
    void set_failing(bool failing);

  private:
    bool failing_ = false;
    std::optional<Clock::time_point> workingSince_;
};

// The trace writer. Each record is one open-write-close of a text file in the
// trace folder, so a crash loses at most the record being written.
class FILE_CLASS {
  public:
    // Fixes the base folder and creates the trace folder beneath it (one level).
    FILE_CLASS();

    std::string szTraceRoot;  // every trace path starts with it (at most 511 bytes)
    std::string traceBase;    // the base folder
    ZAMAN timeObj;

    // Appends data and an 83-byte time-stamp trailer; creates the file.
    int Write_File_APPEND_With_TIMESTAMP(const std::string& FILEX, const std::string& data);
    // Empties the file, then writes data and the trailer.
    int Write_File_TRUNC_With_TIMESTAMP(const std::string& FILEX, const std::string& data);
    // Empties the file, then writes data only.
    int Write_File_Trunc(const std::string& FILEX, const std::string& data);

    // Full path of a trace file: base, "dedudodadoraz", file name. Empty when
    // the path would pass the path limit; writing to it then loses the record.
    std::string trace_path(const std::string& file_name) const;

    // Removes the trace files (in the trace folder, not below it) last
    // written more than `keepDays` days before `now`; 0 keeps everything.
    // Returns how many went.
    int remove_older_than(int keepDays, std::int64_t now) const;
    // Removes the least recently written trace files until the folder holds
    // at most `maxBytes` (0: no limit). Returns how many went.
    int remove_oldest_beyond(std::uint64_t maxBytes) const;

    // "\r\n", 58 asterisks, " dd.mm.yyyy HH:MM:SS \r\n".
    static std::string trailer(const std::string& date, const std::string& time);

    // The base folder new writers use. The workstation default is fixed; an
    // installation (or a test) may point it elsewhere before writers are made.
    static void set_base_folder(const std::string& base);
    static std::string base_folder();

    // Creates the trace folder (and its base, for a per-user base that does
    // not exist yet) with mode 0700 and proves it writable. Returns what is
    // wrong in plain words, empty when traces can be written. A problem found
    // here counts as said: write failures are said again only after a change.
    static std::string prepare_folder(const std::string& base);

    static constexpr const char* kSubFolder = "dedudodadoraz";
    static constexpr std::size_t kMaxPath = 549;
    static constexpr std::size_t kTrailerSize = 83;
};
