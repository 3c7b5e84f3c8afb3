#pragma once
// How the streams of one tab fare, as their tasks report it to the tab's
// view: which streams fail now, which delivered lines, and the distinct
// failure texts in the order they first happened. The tasks write only when
// something changes; the view reads once per frame, shows each new text as a
// toast and, while every stream fails and none delivered a line, the last one
// in place of the spinner. Its lock is a leaf: nothing is locked inside it.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/guarded.h"

struct StreamStatus {
    struct Stream {
        bool failing = false;
        bool delivered = false;
    };
    std::vector<Stream> streams;
    std::vector<std::string> errors;  // distinct, first occurrence first
    std::string last_error;

    // A new stream; its index for the calls below.
    std::size_t add_stream() {
        streams.emplace_back();
        return streams.size() - 1;
    }
    void failed(std::size_t stream, const std::string& text) {
        streams.at(stream).failing = true;
        last_error = text;
        if (std::find(errors.begin(), errors.end(), text) == errors.end()) errors.push_back(text);
    }
    // A request of the stream was accepted, or its file read again.
    void recovered(std::size_t stream) { streams.at(stream).failing = false; }
    void delivered(std::size_t stream) {
        streams.at(stream).delivered = true;
        streams.at(stream).failing = false;
    }
    // Every stream fails now and none has delivered a line.
    bool all_failed() const {
        return !streams.empty() &&
               std::all_of(streams.begin(), streams.end(), [](const Stream& s) { return s.failing && !s.delivered; });
    }
};

using SharedStreamStatus = std::shared_ptr<Guarded<StreamStatus>>;
