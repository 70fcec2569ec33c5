#pragma once
// The byte stream of save states: a writer that appends little-endian values to
// a caller-owned vector, and a reader that checks every read against the bytes
// left and keeps the first failure (its ok flag and the label of the section it
// was reading). Both sides use the same encodings, so a state read and written
// again gives back its own bytes.

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common/types.h"

/// One section of a written state: its label and the offset of its first byte.
struct state_section {
    const char* label = nullptr;
    u64 offset = 0;
};

/// The frame counter minus a stamp (giving its age) or minus an age (giving
/// the stamp back), wrapping: a loaded counter and age can be any 64-bit values.
inline s64 frame_counter_minus(u64 frame_counter, s64 v) {
    return static_cast<s64>(frame_counter - static_cast<u64>(v));
}

/// Appends a state to a byte vector.
class state_writer {
public:
    explicit state_writer(std::vector<u8>& out, std::vector<state_section>* sections = nullptr)
        : m_out(out), m_sections(sections) {}

    /// Records the start of a section in the section list, when one is kept.
    void section(const char* label) {
        if (m_sections) m_sections->push_back({label, m_out.size()});
    }

    void put(const void* data, std::size_t n) {
        if (n == 0) return; // an empty list's data may be null
        const auto* p = static_cast<const u8*>(data);
        m_out.insert(m_out.end(), p, p + n);
    }

    template <typename T>
        requires std::is_arithmetic_v<T>
    void put_scalar(T v) {
        static_assert(sizeof(T) <= 8);
        u8 bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T)); // x86-64 is little-endian, as is the stream
        put(bytes, sizeof(T));
    }
    void put_u8(u8 v) { put_scalar(v); }
    void put_u16(u16 v) { put_scalar(v); }
    void put_u32(u32 v) { put_scalar(v); }
    void put_u64(u64 v) { put_scalar(v); }
    void put_s32(s32 v) { put_scalar(v); }
    void put_s64(s64 v) { put_scalar(v); }
    void put_f32(f32 v) { put_scalar(v); }
    void put_bool(bool v) { put_u8(v ? 1 : 0); }

    /// A memory: its element count, then the elements.
    template <typename T>
        requires std::is_arithmetic_v<T>
    void put_memory(std::span<const T> mem) {
        put_u64(mem.size());
        put(mem.data(), mem.size_bytes());
    }

    /// A frame stamp as its age; "never" (-1) stays -1, any other stamp
    /// travels as its age, even a negative one.
    void put_stamp(s64 stamp, u64 frame_counter) { put_s64(stamp == -1 ? -1 : frame_counter_minus(frame_counter, stamp)); }
    /// A frame stamp for which every negative value means "never": written as -1.
    void put_stamp_any_negative(s64 stamp, u64 frame_counter) {
        put_s64(stamp < 0 ? -1 : frame_counter_minus(frame_counter, stamp));
    }

    /// Text: its length, then its bytes.
    void put_text(std::string_view text) {
        put_u64(text.size());
        put(text.data(), text.size());
    }

    /// A list of u32: its count, then the words.
    void put_list(const std::vector<u32>& list) {
        put_u64(list.size());
        put(list.data(), list.size() * sizeof(u32));
    }
    /// A list of bytes: its count, then the bytes.
    void put_bytes(const std::vector<u8>& bytes) {
        put_u64(bytes.size());
        put(bytes.data(), bytes.size());
    }
    /// A map: its entry count, then each u32 key and its value, keys ascending.
    template <typename V>
    void put_map(const std::map<u32, V>& map) {
        put_u64(map.size());
        for (const auto& [key, value] : map) {
            put_u32(key);
            put_value(value);
        }
    }
    void put_text_map(const std::map<u32, std::string>& map) { put_map(map); }
    /// A set: its count, then the keys ascending.
    void put_set(const std::set<u32>& set) {
        put_u64(set.size());
        for (u32 key : set) put_u32(key);
    }

    std::vector<u8>& out() { return m_out; }

private:
    template <typename T>
        requires std::is_arithmetic_v<T>
    void put_value(T v) {
        put_scalar(v);
    }
    template <std::size_t N>
    void put_value(const std::array<u8, N>& bytes) {
        put(bytes.data(), N);
    }
    void put_value(const std::pair<u32, u32>& pair) {
        put_u32(pair.first);
        put_u32(pair.second);
    }
    void put_value(const std::string& text) { put_text(text); }
    void put_value(const std::vector<u32>& list) { put_list(list); }

    std::vector<u8>& m_out;
    std::vector<state_section>* m_sections;
};

/// Reads a state back. A read that cannot be served clears ok and leaves its
/// destination unchanged; once ok is false every later read fails too.
class state_reader {
public:
    state_reader(const u8* data, std::size_t size) : m_cur(data), m_end(data + size) {}
    explicit state_reader(std::span<const u8> data) : state_reader(data.data(), data.size()) {}

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    const char* label() const { return m_label; }
    std::size_t left() const { return static_cast<std::size_t>(m_end - m_cur); }
    bool at_end() const { return m_cur == m_end; }

    /// Names the section being read, while nothing has failed yet.
    void section(const char* label) {
        if (m_ok) m_label = label;
    }

    bool get(void* dest, std::size_t n) {
        if (!m_ok || left() < n) {
            m_ok = false;
            return false;
        }
        if (n) std::memcpy(dest, m_cur, n); // an empty list's data may be null
        m_cur += n;
        return true;
    }

    /// The next n bytes in place, moving on; an empty span (and ok false) when fewer are left.
    std::span<const u8> take(std::size_t n) {
        if (!m_ok || left() < n) {
            m_ok = false;
            return {};
        }
        const std::span<const u8> bytes(m_cur, n);
        m_cur += n;
        return bytes;
    }

    template <typename T>
        requires std::is_arithmetic_v<T>
    bool get_scalar(T& v) {
        return get(&v, sizeof(T));
    }
    bool get_u8(u8& v) { return get_scalar(v); }
    bool get_u16(u16& v) { return get_scalar(v); }
    bool get_u32(u32& v) { return get_scalar(v); }
    bool get_u64(u64& v) { return get_scalar(v); }
    bool get_s32(s32& v) { return get_scalar(v); }
    bool get_s64(s64& v) { return get_scalar(v); }
    bool get_f32(f32& v) { return get_scalar(v); }

    /// A bool: one byte; a value above 1 fails and stores false.
    bool get_bool(bool& v) {
        u8 b = 0;
        if (!get_u8(b)) return false;
        if (b > 1) {
            v = false;
            m_ok = false;
            return false;
        }
        v = b != 0;
        return true;
    }

    /// A memory whose element count must equal the size the destination has.
    template <typename T>
        requires std::is_arithmetic_v<T>
    bool get_memory(std::span<T> mem) {
        u64 count = 0;
        if (!get_u64(count)) return false;
        if (count != mem.size()) {
            std::fprintf(stderr, "state: a memory of %llu, now %zu (%s)\n",
                         static_cast<unsigned long long>(count), mem.size(), m_label);
            m_ok = false;
            return false;
        }
        return get(mem.data(), mem.size_bytes());
    }

    /// A frame stamp written as an age; an age of -1 reads back as -1 (never).
    bool get_stamp(s64& stamp, u64 frame_counter) {
        s64 age = 0;
        if (!get_s64(age)) return false;
        stamp = age == -1 ? -1 : frame_counter_minus(frame_counter, age);
        return true;
    }
    /// The same for a stamp whose every negative age reads back as -1.
    bool get_stamp_any_negative(s64& stamp, u64 frame_counter) {
        s64 age = 0;
        if (!get_s64(age)) return false;
        stamp = age < 0 ? -1 : frame_counter_minus(frame_counter, age);
        return true;
    }

    /// Text of 1 to 0x100000 bytes; any other length reads as empty and takes nothing.
    bool get_text(std::string& text) {
        u64 n = 0;
        if (!get_u64(n)) return false;
        if (n == 0 || n > 0x100000) {
            text.clear();
            return true;
        }
        if (left() < n) {
            m_ok = false;
            return false;
        }
        text.assign(reinterpret_cast<const char*>(m_cur), static_cast<std::size_t>(n));
        m_cur += n;
        return true;
    }

    /// Entries a map or a set takes at most; the rest of its count is left to the fields after it.
    static constexpr u64 max_entries = 0x100000;
    /// Words a list takes at most; a longer (or empty) list reads as empty.
    static constexpr u64 max_list = 0x1000000;

    /// A list of u32 of 1 to max_list words; any other count reads as empty and takes nothing.
    bool get_list(std::vector<u32>& list) {
        u64 n = 0;
        if (!get_u64(n)) return false;
        list.clear();
        if (n == 0 || n > max_list) return true;
        if (n > left() / 4) return fail_read();
        list.resize(static_cast<std::size_t>(n));
        return get(list.data(), list.size() * sizeof(u32));
    }

    /// A list of bytes; a count above max_list reads as empty. The count is
    /// checked against the bytes left before the list grows.
    bool get_bytes(std::vector<u8>& bytes) {
        u64 n = 0;
        if (!get_u64(n)) return false;
        if (n > max_list) n = 0;
        if (n > left()) return fail_read();
        bytes.resize(static_cast<std::size_t>(n));
        return get(bytes.data(), bytes.size());
    }

    /// A map, emptied first; a key met again keeps its first value.
    template <typename V>
    bool get_map(std::map<u32, V>& map) {
        map.clear();
        u64 n = 0;
        if (!get_u64(n)) return false;
        for (u64 i = 0; i < n && i < max_entries; ++i) {
            u32 key = 0;
            V value{};
            if (!get_u32(key) || !get_value(value)) return false;
            map.emplace(key, std::move(value));
        }
        return true;
    }
    bool get_text_map(std::map<u32, std::string>& map) { return get_map(map); }

    bool get_set(std::set<u32>& set) {
        set.clear();
        u64 n = 0;
        if (!get_u64(n)) return false;
        for (u64 i = 0; i < n && i < max_entries; ++i) {
            u32 key = 0;
            if (!get_u32(key)) return false;
            set.insert(key);
        }
        return true;
    }

private:
    bool fail_read() {
        m_ok = false;
        return false;
    }
    template <typename T>
        requires std::is_arithmetic_v<T>
    bool get_value(T& v) {
        return get_scalar(v);
    }
    template <std::size_t N>
    bool get_value(std::array<u8, N>& bytes) {
        return get(bytes.data(), N);
    }
    bool get_value(std::pair<u32, u32>& pair) { return get_u32(pair.first) && get_u32(pair.second); }
    bool get_value(std::string& text) { return get_text(text); }
    bool get_value(std::vector<u32>& list) { return get_list(list); }

    bool m_ok = true;
    const char* m_label = "(start)";
    const u8* m_cur;
    const u8* m_end;
};

// A record's one walk over its fields can serve saving and loading, so the two
// cannot drift: each encoding has a writing and a reading overload. Scalars go
// at their width, arrays of scalars as one block of little-endian elements
// (the host is little-endian, as is the stream).

template <typename T>
    requires std::is_arithmetic_v<T>
void state_field(state_writer& w, const T& v) {
    w.put_scalar(v);
}
template <typename T>
    requires std::is_arithmetic_v<T>
void state_field(state_reader& r, T& v) {
    r.get_scalar(v);
}
template <typename T, std::size_t N>
    requires std::is_arithmetic_v<T>
void state_field(state_writer& w, const std::array<T, N>& a) {
    w.put(a.data(), sizeof(a));
}
template <typename T, std::size_t N>
    requires std::is_arithmetic_v<T>
void state_field(state_reader& r, std::array<T, N>& a) {
    r.get(a.data(), sizeof(a));
}
template <typename T, std::size_t N>
    requires std::is_arithmetic_v<T>
void state_field(state_writer& w, const T (&a)[N]) {
    w.put(a, sizeof(a));
}
template <typename T, std::size_t N>
    requires std::is_arithmetic_v<T>
void state_field(state_reader& r, T (&a)[N]) {
    r.get(a, sizeof(a));
}
