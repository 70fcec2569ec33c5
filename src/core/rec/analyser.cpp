#include "core/rec/analyser.h"

#include <array>
#include <deque>
#include <sstream>
#include <utility>

#include "core/rec/disasm_text.h"
#include "core/v60/v60_disasm.h"

namespace rec {
namespace {

using kind = instruction_kind;

constexpr std::array<const char*, static_cast<std::size_t>(kind::count)> kind_names = {
    "normal", "branch", "jump", "call", "ret", "bad"};

class analyser {
public:
    analyser(std::span<const u8> image, const code_map& map, bool keep_text)
        : m_image(image), m_keep_text(keep_text), m_entries(map.entries), m_edges(map.edges) {
        m_entries.insert(reset_address);
    }

    /// Decodes everything reachable from the entries and then the extra starts.
    void explore(const std::set<u32>& starts);
    /// Disassembles and classifies the instruction at address.
    instruction decode(u32 address) const;

    /// Drops edges that static decoding covers or that lead from nothing decoded.
    void prune_edges();
    /// Forgets every decoded instruction; the entries found stay. A decode
    /// depends only on the image and the address, so the instructions are
    /// kept aside for the next exploration to take back instead of decoding
    /// them again.
    void forget_decoded() {
        m_decoded_before = std::move(m_decoded);
        m_decoded.clear();
    }
    /// Groups the decoded code into functions and hands everything over.
    analysis finish();

private:
    u8 byte_at(u32 address) const {
        address &= address_mask;
        return address < m_image.size() ? m_image[address] : u8{0};
    }
    u32 relative(u32 address, s32 displacement) const { return (address + static_cast<u32>(displacement)) & address_mask; }
    s32 displacement16(u32 address) const { return sext16(byte_at(address) | u32{byte_at(address + 1)} << 8); }
    void classify(instruction& ins, const std::string& text) const;
    const std::set<u32>* edge_targets(u32 source) const {
        const auto it = m_edges.find(source);
        return it == m_edges.end() ? nullptr : &it->second;
    }
    function flood(u32 entry) const;

    std::span<const u8> m_image;
    bool m_keep_text = false;
    mutable v60_disassembler m_disassembler;
    mutable std::ostringstream m_text;
    const util::disasm_interface::byte_reader m_reader = [this](u32 a) { return byte_at(a); };
    std::map<u32, instruction> m_decoded;
    std::map<u32, instruction> m_decoded_before;
    std::set<u32> m_entries;
    std::map<u32, std::set<u32>> m_edges;
};

void analyser::explore(const std::set<u32>& starts) {
    std::deque<u32> work(m_entries.begin(), m_entries.end());
    work.insert(work.end(), starts.begin(), starts.end());
    while (!work.empty()) {
        u32 address = work.front();
        work.pop_front();
        while (in_code_range(address) && !m_decoded.contains(address)) {
            auto known = m_decoded_before.extract(address);
            const instruction& ins = known ? m_decoded.insert(std::move(known)).position->second
                                           : m_decoded.emplace(address, decode(address)).first->second;
            if (ins.kind == kind::bad) break;
            // Every call target, static or from the map, is a function of its own.
            const auto follow = [&](u32 target) {
                if (ins.kind == kind::call) m_entries.insert(target);
                work.push_back(target);
            };
            for (const u32 target : ins.static_targets) follow(target);
            if (const std::set<u32>* targets = edge_targets(address))
                for (const u32 target : *targets) follow(target);
            if (ins.kind == kind::jump || ins.kind == kind::ret) break;
            address = (address + ins.length) & address_mask; // calls come back to the next instruction
        }
    }
}

instruction analyser::decode(u32 address) const {
    // One stream and one reader for every instruction: making a stream costs
    // more than most instructions' decoding.
    m_text.str(std::string());
    m_text.clear();
    const u32 result = m_disassembler.disassemble(m_text, address, m_reader);
    std::string text = m_text.str();
    instruction ins;
    ins.address = address;
    ins.length = result & util::disasm_interface::length_mask;
    ins.opcode = byte_at(address);
    // "$xx" is an unknown opcode, "!ERRAMn" an operand that doesn't decode.
    if (text.starts_with('$') || text.find("ERR") != std::string::npos) ins.kind = kind::bad;
    else classify(ins, text);
    if (m_keep_text) ins.text = std::move(text);
    return ins;
}

void analyser::classify(instruction& ins, const std::string& text) const {
    const u32 a = ins.address;
    const u8 b = ins.opcode;
    std::vector<u32>& targets = ins.static_targets;
    if (b >= 0x60 && b <= 0x7F) {
        // Bcc; BR (0x6A, 0x7A) never falls through.
        ins.kind = (b & 0xEF) == 0x6A ? kind::jump : kind::branch;
        targets.push_back(relative(a, b < 0x70 ? sext8(byte_at(a + 1)) : displacement16(a + 1)));
        return;
    }
    switch (b) {
    case 0x48: // BSR
        ins.kind = kind::call;
        targets.push_back(relative(a, displacement16(a + 1)));
        break;
    case 0x49: { // CALL
        ins.kind = kind::call;
        if (const std::optional<u32> target = call_target(text)) targets.push_back(*target);
        break;
    }
    case 0xC6:
    case 0xC7: // DBcc: condition and register byte, then the displacement
        ins.kind = kind::branch;
        targets.push_back(relative(a, displacement16(a + 2)));
        break;
    case 0xC9: // BRKV
    case 0xF8:
    case 0xF9: // TRAP
        ins.kind = kind::call;
        break;
    case 0xCA: // RSR
    case 0xE2:
    case 0xE3: // RET
    case 0xEA:
    case 0xEB: // RETIU
    case 0xFA:
    case 0xFB: // RETIS
        ins.kind = kind::ret;
        break;
    // JMP and JSR through a register or memory have no target of their own.
    case 0xD6:
    case 0xD7: // JMP
        ins.kind = kind::jump;
        if (const std::optional<u32> target = single_target(text)) targets.push_back(*target);
        break;
    case 0xE8:
    case 0xE9: // JSR
        ins.kind = kind::call;
        if (const std::optional<u32> target = single_target(text)) targets.push_back(*target);
        break;
    default: ins.kind = kind::normal; break;
    }
}

void analyser::prune_edges() {
    for (auto it = m_edges.begin(); it != m_edges.end();) {
        const auto found = m_decoded.find(it->first);
        if (found != m_decoded.end()) {
            const instruction& ins = found->second;
            // Falling through needs no edge, and a normal instruction transfers nowhere else.
            if (ins.kind == kind::normal) it->second.clear();
            else it->second.erase((ins.address + ins.length) & address_mask);
        }
        if (found == m_decoded.end() || it->second.empty()) it = m_edges.erase(it);
        else ++it;
    }
}

/// Everything reachable from the entry through fallthroughs, branches and jumps;
/// calls are not followed, their targets are functions of their own.
function analyser::flood(u32 entry) const {
    std::set<u32> visited;
    std::deque<u32> work{entry};
    while (!work.empty()) {
        u32 address = work.front();
        work.pop_front();
        for (;;) {
            const auto it = m_decoded.find(address);
            if (visited.contains(address) || it == m_decoded.end() || it->second.kind == kind::bad) break;
            visited.insert(address);
            const instruction& ins = it->second;
            if (ins.kind == kind::branch || ins.kind == kind::jump) {
                work.insert(work.end(), ins.static_targets.begin(), ins.static_targets.end());
                if (const std::set<u32>* targets = edge_targets(address))
                    work.insert(work.end(), targets->begin(), targets->end());
            }
            if (ins.kind == kind::jump || ins.kind == kind::ret) break;
            address = (address + ins.length) & address_mask;
        }
    }
    function fn{entry, {entry}};
    fn.addresses.reserve(visited.size());
    for (const u32 address : visited)
        if (address != entry) fn.addresses.push_back(address);
    return fn;
}

analysis analyser::finish() {
    analysis result;
    for (const u32 entry : m_entries) {
        const auto it = m_decoded.find(entry);
        if (it != m_decoded.end() && it->second.kind != kind::bad) result.functions.push_back(flood(entry));
    }
    for (const auto& [source, targets] : m_edges) {
        const auto it = m_decoded.find(source);
        if (it != m_decoded.end() && (it->second.kind == kind::branch || it->second.kind == kind::jump))
            it->second.extra_targets.assign(targets.begin(), targets.end());
    }
    result.instructions = std::move(m_decoded);
    result.edges = std::move(m_edges);
    return result;
}

} // namespace

const char* kind_name(instruction_kind k) {
    const auto i = static_cast<std::size_t>(k);
    return i < kind_names.size() ? kind_names[i] : "?";
}

analysis analyse(std::span<const u8> image, const code_map& map, bool keep_text) {
    analyser a(image, map, keep_text);
    a.explore(map.seen);
    a.prune_edges();
    // The second pass sees only the pruned edges; the entries the first found stay.
    a.forget_decoded();
    a.explore(map.seen);
    return a.finish();
}

} // namespace rec
