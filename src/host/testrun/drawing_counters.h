#pragma once
// The board's drawing counters as the trace shows them: what the frame
// drawing did since the last line (tile refreshes, layers drawn ahead, the
// backdrop's renders and scalings, padded copies, edge smoothing).

class kestrel;
struct trace_values;

// drawing_counters.cpp

/// The counters into the line's columns, then set to 0 on the board. Called
/// on the main thread while no frame runs (the drawing writes them).
void take_drawing_counters(kestrel& board, trace_values& v);
