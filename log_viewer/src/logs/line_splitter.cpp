#include "logs/line_splitter.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

std::size_t append_utf8_lossy(std::string& out, std::string_view s, bool keep_tail) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Fast path over ASCII.
        std::size_t j = i;
        while (j + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + j, 8);
            if (word & 0x8080808080808080ull) break;
            j += 8;
        }
        while (j < n && static_cast<unsigned char>(s[j]) < 0x80) ++j;
        out.append(s.data() + i, j - i);
        i = j;
        if (i >= n) break;
        std::size_t subpart;
        bool incomplete;
        const std::size_t len = utf8::sequence_length(s, i, &subpart, &incomplete);
        if (len) {
            out.append(s.data() + i, len);
            i += len;
            continue;
        }
        if (incomplete && keep_tail) return n - i;
        out.append(utf8::REPLACEMENT);
        i += subpart;
    }
    return 0;
}

void LineSplitter::feed(std::string_view bytes, const Sink& sink) {
    while (!bytes.empty()) {
        const void* p = std::memchr(bytes.data(), '\n', bytes.size());
        const std::size_t seg = p ? static_cast<std::size_t>(static_cast<const char*>(p) - bytes.data()) : bytes.size();
        std::string_view part = bytes.substr(0, seg);
        if (!tail_.empty()) {
            // Complete the sequence cut off by the previous bytes.
            std::string joined = std::move(tail_);
            tail_.clear();
            joined.append(part);
            const std::size_t kept = append_utf8_lossy(pending_, joined, !p);
            if (kept) tail_.assign(joined, joined.size() - kept, kept);
        } else {
            const std::size_t kept = append_utf8_lossy(pending_, part, !p);
            if (kept) tail_.assign(part.substr(part.size() - kept));
        }
        if (p) {
            emit_line(sink);
            bytes.remove_prefix(seg + 1);
        } else {
            // Keep one byte more than a piece, so a CR that turns out to end
            // the line is never handed out on its own.
            if (pending_.size() > max_line_ + 1) cut_pieces(sink, max_line_ + 1);
            bytes = {};
        }
    }
}

void LineSplitter::cut_pieces(const Sink& sink, std::size_t keep) {
    std::size_t start = 0;
    while (pending_.size() - start > keep) {
        std::size_t cut = start + max_line_;
        while (cut > start && utf8::is_continuation(static_cast<unsigned char>(pending_[cut]))) --cut;
        if (cut == start) cut = start + max_line_;  // cannot happen with valid UTF-8 and max_line >= 4
        sink(pending_.substr(start, cut - start));
        start = cut;
    }
    pending_.erase(0, start);
}

void LineSplitter::emit_line(const Sink& sink) {
    if (!tail_.empty()) {
        append_utf8_lossy(pending_, tail_, false);
        tail_.clear();
    }
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    if (pending_.size() > max_line_) cut_pieces(sink, max_line_);
    std::string line;
    if (pool_) {
        if (spare_.empty()) pool_->take_all(spare_);
        if (!spare_.empty()) {
            line = std::move(spare_.back());
            spare_.pop_back();
        }
        line.assign(pending_);
    } else {
        line = pending_;  // an exact-size copy
    }
    pending_.clear();
    sink(std::move(line));
}

bool LineSplitter::flush(const Sink& sink) {
    if (!has_pending()) return false;
    emit_line(sink);
    return true;
}

void LineSplitter::reset() {
    pending_.clear();
    tail_.clear();
}

void LinePool::give_back(std::vector<std::string>& buffers) {
    std::lock_guard lock(mutex_);
    for (auto& b : buffers) {
        if (free_.size() >= MAX_KEPT) break;
        free_.push_back(std::move(b));
    }
    buffers.clear();
}

void LinePool::take_all(std::vector<std::string>& out) {
    std::lock_guard lock(mutex_);
    out.swap(free_);
}
