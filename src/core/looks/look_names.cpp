/*
 * Ranks the contributing fighters by count and blends at most the first three names into one.
 * look_name settles the order, then hands two or three names to short_name, which cuts by letter
 * position, or to pieces_name, which cuts by the fixed table. Both glue longer mixes with
 * join_name_parts, so a letter doubled at a seam appears once.
 */
#include "core/looks/look_names.h"

#include <algorithm>
#include <utility>

namespace kestrel_looks {

namespace {

const std::map<std::string, std::vector<std::string>>& name_piece_table() {
    static const std::map<std::string, std::vector<std::string>> table{
        {"ORVEK", {"O", "RV", "EK"}}, {"CORIN", {"COR", "IN"}}, {"SUV", {"SUV"}},      {"VUSK", {"VUSK"}},
        {"QEM", {"QEM"}},             {"ILSAM", {"IL", "SAM"}}, {"TALVIN", {"TAL", "VIN"}}, {"NUVO", {"NU", "VO"}},
        {"VEXEL", {"VE", "XEL"}},     {"OKET", {"OK", "ET"}},   {"TALV", {"TALV"}},   {"WENDOV", {"WE", "ND", "OV"}},
    };
    return table;
}

/// The pieces from the index on, joined plainly.
std::string joined(const std::vector<std::string>& pieces, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < pieces.size(); ++i) s += pieces[i];
    return s;
}

/// Up to n letters of the name from the position (fewer near its end).
std::string slice(const std::string& name, std::size_t at, std::size_t n) {
    return at < name.size() ? name.substr(at, n) : std::string();
}

std::string short_name(const std::string& n1, const std::string& n2, const std::string* n3) {
    if (!n3) {
        // Short pairs stay whole, without the seam rule: SUV and QEM give SUVQEM.
        if (n1.size() + n2.size() <= 6) return n1 + n2;
        // ORVEK and CORIN: keep is 6 / 2 + 1 = 4, so ORVE, then CORIN from index 2, RIN, giving
        // ORVERIN.
        const std::size_t keep = std::min(n1.size(), (n1.size() + 1) / 2 + 1);
        return join_name_parts(n1.substr(0, keep), slice(n2, n2.size() / 2, std::string::npos));
    }
    const std::string s1 = n1.substr(0, n1.size() <= 4 ? 2 : 3);
    // Two letters from around the middle; the size test stops size / 2 - 1 from wrapping below
    // zero. ORVEK, CORIN and VUSK give ORV, OR and SK, so ORVORSK.
    const std::string s2 = slice(n2, n2.size() < 2 ? 0 : n2.size() / 2 - 1, 2);
    const std::string s3 = n3->size() <= 2 ? *n3 : n3->substr(n3->size() - 2);
    return join_name_parts(join_name_parts(s1, s2), s3);
}

std::string pieces_name(const std::string& n1, const std::string& n2, const std::string* n3) {
    const std::vector<std::string> p1 = name_pieces(n1), p2 = name_pieces(n2);
    // ORVEK has three pieces and gives ORV; CORIN has two and gives COR.
    const std::string head = p1.size() >= 3 ? p1[0] + p1[1] : p1[0];
    if (!n3) return join_name_parts(head, p2.size() > 1 ? joined(p2, 1) : p2[0]);
    const auto wide = std::find_if(p2.begin(), p2.end(), [](const std::string& p) { return p.size() >= 2; });
    const std::string mid = wide != p2.end() ? *wide : p2[0];
    const std::string last = name_pieces(*n3).back();
    const std::string n = join_name_parts(join_name_parts(head, mid), last);
    // WENDOV, VUSK and VEXEL would make WENDVUSKXEL, eleven letters, so the middle goes and
    // WENDXEL is left.
    return n.size() <= 10 ? n : join_name_parts(head, last);
}

} // namespace

std::vector<std::string> name_pieces(const std::string& fighter) {
    const auto& table = name_piece_table();
    const auto it = table.find(fighter);
    return it != table.end() ? it->second : std::vector<std::string>{fighter};
}

std::string join_name_parts(std::string first, std::string second) {
    if (!first.empty() && !second.empty() && second.front() == first.back()) second.erase(0, 1);
    return first + second;
}

std::string look_name(const std::map<std::string, int>& contributions, bool short_names) {
    if (contributions.empty()) return "???";
    // Largest count first; equal counts in byte order of the names.
    std::vector<std::pair<int, std::string>> rows;
    // Negated so that one ascending sort of the pairs settles both orders.
    for (const auto& [name, count] : contributions) rows.emplace_back(-count, name);
    std::sort(rows.begin(), rows.end());
    if (rows.size() == 1) return rows[0].second;
    const std::string* third = rows.size() >= 3 ? &rows[2].second : nullptr;
    return short_names ? short_name(rows[0].second, rows[1].second, third)
                       : pieces_name(rows[0].second, rows[1].second, third);
}

} // namespace kestrel_looks
