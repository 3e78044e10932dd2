#pragma once

// The main window's size rule, applied to every proposed size before the
// window's fixed constraints.
struct ProposedSize {
    int width;
    int height;
    bool resize;
    bool operator==(const ProposedSize&) const = default;
};

ProposedSize formCanResize(ProposedSize proposed);
