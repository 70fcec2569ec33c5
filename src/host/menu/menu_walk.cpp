/*
 * Recurses down an element tree and climbs parent links, keeping no state between calls.
 */
#include "host/menu/menu_walk.h"

void walk_elements(Rml::Element* root, bool skip_hidden, const std::function<void(Rml::Element*)>& visit) {
    if (!root || (skip_hidden && !root->IsVisible())) return;
    visit(root);
    // The count is reread each pass: a visit that removes siblings would make the walk skip some.
    for (int i = 0; i < root->GetNumChildren(); ++i) walk_elements(root->GetChild(i), skip_hidden, visit);
}

bool is_inside(const Rml::Element* e, const Rml::Element* box) {
    // Starts at the parent, so is_inside(x, x) is false, as is a null e.
    for (const Rml::Element* a = e ? e->GetParentNode() : nullptr; a; a = a->GetParentNode())
        if (a == box) return true;
    return false;
}
