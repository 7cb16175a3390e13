#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "platform.h"

namespace sim {

// Appends one JSON line per API request to the record file. Each line is
// flushed before the reply goes out, so a client that has its reply can
// already read the line. The API key's value is masked: the line says which
// store's key came instead.
class Recorder {
  public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Empty path: record nothing.
    bool open(const std::string& path);
    void write(const HttpRequest& req, const Outcome& out);

  private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    long seq_ = 0;
};

}  // namespace sim
