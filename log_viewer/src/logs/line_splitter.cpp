/*
 * Carries bytes between feeds in pending_, the valid UTF-8 of the current line, and in tail_, a
 * sequence split across feeds. feed finds line feeds, emit_line finishes a line, and cut_pieces
 * hands out overlong content. prefix_ is measured once per line, only when the line needs cutting.
 */
#include "logs/line_splitter.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

void LineSplitter::feed(std::string_view bytes, const Sink& sink) {
    while (!bytes.empty()) {
        const void* p = std::memchr(bytes.data(), '\n', bytes.size());
        const std::size_t seg = p ? static_cast<std::size_t>(static_cast<const char*>(p) - bytes.data()) : bytes.size();
        std::string_view part = bytes.substr(0, seg);
        // The fast path needs nothing carried over; otherwise the part joins pending_, and a
        // trailing CR is stripped later in emit_line.
        if (p && pending_.empty() && tail_.empty()) {
            // A whole line in these bytes, well-formed and short enough, goes
            // out as it is, without a copy.
            std::string_view line = part;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.size() <= max_line_ && utf8::valid(line)) {
                sink(line);
                bytes.remove_prefix(seg + 1);
                continue;
            }
        }
        if (!tail_.empty()) {
            // Complete the sequence cut off by the previous bytes.
            std::string joined = std::move(tail_);
            tail_.clear();
            joined.append(part);
            // With !p, an incomplete sequence at the end may wait in tail_ for the next bytes only
            // when no line feed ends the part.
            const std::size_t kept = utf8::append_lossy(pending_, joined, !p);
            if (kept) tail_.assign(joined, joined.size() - kept, kept);
        } else {
            const std::size_t kept = utf8::append_lossy(pending_, part, !p);
            if (kept) tail_.assign(part.substr(part.size() - kept));
        }
        if (p) {
            emit_line(sink);
            bytes.remove_prefix(seg + 1);
        } else {
            // Keep one byte more than a piece, so a CR that turns out to end
            // the line is never handed out on its own.
            if (pending_.size() > max_line_ + 1 && content_size() > max_line_ + 1) cut_pieces(sink, max_line_ + 1);
            bytes = {};
        }
    }
}

std::size_t LineSplitter::content_size() {
    if (!prefix_) {
        const std::string_view head(pending_.data(), std::min(pending_.size(), PREFIX_HEAD));
        // Clamped to the head, so a prefix function cannot claim more bytes than it was shown.
        prefix_ = prefix_fn_ ? std::min(prefix_fn_(head), head.size()) : 0;
    }
    return pending_.size() - *prefix_;
}

void LineSplitter::cut_pieces(const Sink& sink, std::size_t keep) {
    const std::size_t prefix = prefix_.value_or(0);
    std::size_t start = prefix;
    while (pending_.size() - start > keep) {
        std::size_t cut = start + max_line_;
        while (cut > start && utf8::is_continuation(static_cast<unsigned char>(pending_[cut]))) --cut;
        if (cut == start) cut = start + max_line_;  // cannot happen with valid UTF-8 and max_line >= 4
        piece_.assign(pending_, 0, prefix);
        piece_.append(pending_, start, cut - start);
        sink(piece_);
        ++pieces_;
        start = cut;
    }
    // For example, with max_line_ 10, no prefix, 25 bytes and keep 10, pieces [0,10) and [10,20)
    // go out, these 20 bytes are erased, and 5 stay.
    pending_.erase(prefix, start - prefix);
}

void LineSplitter::emit_line(const Sink& sink) {
    if (!tail_.empty()) {
        utf8::append_lossy(pending_, tail_, false);
        tail_.clear();
    }
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    if (pending_.size() > max_line_ && content_size() > max_line_) cut_pieces(sink, max_line_);
    // Records only the first cut line since take_split_pieces; the +1 counts the final piece
    // handed out below.
    if (pieces_ && !split_pieces_) split_pieces_ = pieces_ + 1;
    pieces_ = 0;
    prefix_.reset();
    sink(pending_);
    pending_.clear();
}

bool LineSplitter::flush(const Sink& sink) {
    if (!has_pending()) return false;
    emit_line(sink);
    return true;
}

void LineSplitter::reset() {
    pending_.clear();
    tail_.clear();
    prefix_.reset();
    pieces_ = 0;
}
