#pragma once
// Shared by the analyser tests: temporary folders, synthetic 32 MiB images
// with hand-written V60 code, and a few byte encodings.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/rec/analyser.h"
#include "core/rec/code_map.h"
#include "core/v60/v60_asm.h"

namespace rec_test {

namespace fs = std::filesystem;

/// A fresh folder, removed with its content at the end of the test.
class temp_folder {
public:
    temp_folder() {
        std::random_device rd;
        m_path = fs::temp_directory_path() / ("qk_rec_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        fs::create_directories(m_path);
    }
    ~temp_folder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

inline std::string read_text(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

/// The map a text reads to.
inline rec::code_map map_from_text(const std::string& text) {
    temp_folder dir;
    write_text(dir / "qk_map.txt", text);
    rec::code_map map;
    EXPECT_TRUE(rec::read_code_map(map, dir / "qk_map.txt"));
    return map;
}

constexpr u8 nop = v60asm::op::nop;
constexpr u8 rsr = v60asm::op::rsr;
constexpr u8 unknown = 0x06; // prints "$06"

/// A main program image filled with RSR, so that every walk stops at the first
/// byte nobody wrote: the reset address holds a function of one RSR.
class test_image {
public:
    test_image() : m_bytes(0x2000000, rsr) {}

    test_image& put(u32 address, const std::vector<u8>& bytes) {
        for (const u8 b : bytes) m_bytes.at(address++) = b;
        return *this;
    }
    const std::vector<u8>& bytes() const { return m_bytes; }

private:
    std::vector<u8> m_bytes;
};

/// Instruction bytes, for tables: each helper gives one instruction, encoded
/// by the V60 tests' assembler.
namespace enc {

inline std::vector<u8> be(u32 from, u32 to) { return v60asm::program(from).b8(v60asm::op::be8, to).bytes; }
inline std::vector<u8> br(u32 from, u32 to) { return v60asm::program(from).b8(v60asm::op::br8, to).bytes; }
inline std::vector<u8> bsr(u32 from, u32 to) { return v60asm::program(from).b16(v60asm::op::bsr, to).bytes; }

/// JMP [Rn] and JSR [Rn]: targets that only the code map knows.
inline std::vector<u8> jmp_indirect(u8 reg) { return v60asm::program().f3(v60asm::op::jmp, v60asm::ind(reg)).bytes; }
inline std::vector<u8> jsr_indirect(u8 reg) { return v60asm::program().f3(v60asm::op::jsr, v60asm::ind(reg)).bytes; }

/// JMP and JSR to a direct address.
inline std::vector<u8> jmp(u32 to) { return v60asm::program().f3(v60asm::op::jmp, v60asm::direct(to)).bytes; }
inline std::vector<u8> jsr(u32 to) { return v60asm::program().f3(v60asm::op::jsr, v60asm::direct(to)).bytes; }

} // namespace enc

/// Functions as entry -> addresses, which gtest prints readably.
inline std::map<u32, std::vector<u32>> function_table(const rec::analysis& a) {
    std::map<u32, std::vector<u32>> out;
    for (const rec::function& f : a.functions) {
        EXPECT_FALSE(out.contains(f.entry)) << "two functions at " << std::hex << f.entry;
        out[f.entry] = f.addresses;
    }
    return out;
}

/// The rules every analysis keeps, whatever its image and map.
inline void check_rules(const rec::analysis& a) {
    for (const auto& [address, ins] : a.instructions) {
        ASSERT_EQ(ins.address, address);
        ASSERT_TRUE(rec::in_code_range(address)) << std::hex << address;
        ASSERT_GE(ins.length, 1u);
        ASSERT_LE(ins.length, 22u);
        ASSERT_LE(ins.static_targets.size(), 1u);
        if (ins.kind == rec::instruction_kind::bad) {
            ASSERT_TRUE(ins.static_targets.empty());
        }
        if (!ins.extra_targets.empty()) {
            ASSERT_TRUE(ins.kind == rec::instruction_kind::branch || ins.kind == rec::instruction_kind::jump);
        }
    }
    for (const auto& [source, targets] : a.edges) {
        ASSERT_FALSE(targets.empty());
        const auto it = a.instructions.find(source);
        if (it == a.instructions.end()) continue;
        ASSERT_NE(it->second.kind, rec::instruction_kind::normal);
        ASSERT_FALSE(targets.contains((source + it->second.length) & rec::address_mask));
    }
    for (std::size_t i = 0; i < a.functions.size(); ++i) {
        const rec::function& f = a.functions[i];
        if (i > 0) {
            ASSERT_LT(a.functions[i - 1].entry, f.entry);
        }
        ASSERT_FALSE(f.addresses.empty());
        ASSERT_EQ(f.addresses.front(), f.entry);
        ASSERT_TRUE(std::is_sorted(f.addresses.begin() + 1, f.addresses.end()));
        ASSERT_TRUE(std::adjacent_find(f.addresses.begin() + 1, f.addresses.end()) == f.addresses.end());
        ASSERT_EQ(std::count(f.addresses.begin(), f.addresses.end(), f.entry), 1);
        for (const u32 address : f.addresses) {
            const auto it = a.instructions.find(address);
            ASSERT_NE(it, a.instructions.end()) << std::hex << address;
            ASSERT_NE(it->second.kind, rec::instruction_kind::bad) << std::hex << address;
        }
    }
}

} // namespace rec_test
