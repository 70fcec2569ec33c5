#pragma once
// The game's own code: native code made from the patched main program image,
// or the interpreter ("--interp", or the fallback when the code can't be
// made), and the interpreter for a match watched from a snapshot only.

#include <string>

class kestrel;
struct user_settings;

class native_code {
public:
    bool interpreting = false;        ///< "--interp" or a fallback: no run hook, the run time detached
    bool fallback_temporary = false;  ///< the interpreter only while watching from a snapshot

    // native_code.cpp

    /// Start-up's choice: unless interpreter_only, the run hook, the run time
    /// and the game's native code; when that can't be made, the message and
    /// the interpreter.
    void start(kestrel& board, const user_settings& s, const std::string& assets_folder, bool interpreter_only);
    /// The settings' no-time-limit byte and the looks' code patches into the
    /// main program image; true when either changed it.
    static bool apply_patches(kestrel& board, const user_settings& s);
    /// A restart's patches, and new native code when they changed the image
    /// (the fallback when it can't be made).
    void after_patches(kestrel& board, const user_settings& s, const std::string& assets_folder);
    /// To the interpreter for the rest of the run; the native code stays installed.
    void fall_back(kestrel& board);
    /// The online match hook: the game varediiled again for the match's
    /// patches; true when the match runs native code.
    bool for_match(kestrel& board, const std::string& assets_folder);
    /// Watching a match from a snapshot: the interpreter for that match only.
    void watch_from_snapshot(kestrel& board);
    /// That match over: native code again from the next restart.
    void end_snapshot_watch(kestrel& board);
    /// A match begins: the interpreter a watch from a snapshot switched to
    /// was for that match only; the run time is bound again for the native code.
    void match_begins(kestrel& board);
};
