/*
 * Turns a Status into the words and colour of the status line. Both come from one constant table
 * that the enum's value indexes directly, so a lookup neither searches nor checks a bound;
 * compile-time checks on the table's order and length make that sound. One function builds a new
 * line, one changes the line held in LauncherState, and one tests what that line reads now.
 */
#include "app/status.h"

#include <iterator>

#include "app/state.h"

namespace {

// Marks the one report that keeps the colour the line had.
constexpr ColorRGBA kKeepColor = 0;

struct StatusText {
    Status status;
    const char *text;
    ColorRGBA color;
};

// RoomShort's row is a printf format with two numbers: set_status copies it as it stands, without
// filling them in.
constexpr StatusText kStatusTexts[] = {
    {Status::PickImage, "Pick your ISO, then build once.", kStatusNeutral},
    {Status::QuitWhileBuilding, "Setup is still building. Wait for it to finish.", kStatusError},
    {Status::NoImageFound, "No ISO found. Browse, or drop it on this window.", kKeepColor},
    {Status::CannotReadImage, "Cannot read this ISO.", kStatusError},
    {Status::NotAnImage, "Not an Xbox disc image. Press Build game again to try.", kStatusError},
    {Status::Building, "Building... this can take a while.", kStatusNeutral},
    {Status::CannotStartScript, "Cannot start build_game.sh.", kStatusError},
    {Status::CannotWriteLog, "Cannot write private/launcher-build.log.", kStatusError},
    {Status::CannotWriteSettings, "Cannot write private/launcher.json.", kStatusError},
    {Status::CancelArmed, "Press Cancel build again to stop.", kStatusError},
    {Status::Stopping, "Stopping the build...", kStatusNeutral},
    {Status::BuildComplete, "Build complete. Press Play.", kStatusSuccess},
    {Status::BuildFailed, "Build failed. Log: private/launcher-build.log", kStatusError},
    {Status::BuildFailedDiskFull, "Build failed: the disk is full. Log: private/launcher-build.log",
     kStatusError},
    {Status::BuildCancelled, "Build cancelled. Log: private/launcher-build.log", kStatusError},
    {Status::CannotOpenLog, "Open private/launcher-build.log yourself.", kStatusError},
    {Status::RoomShort, "Only %.1f GiB free here, %.1f GiB needed. Press Build game again to try.",
     kStatusError},
    {Status::ExtractArchiveFirst, "Extract this archive first; pick the .iso inside.",
     kStatusError},
    {Status::StillChecking, "Still checking this ISO. Its drive is not answering.", kStatusError},
    {Status::LastBuildUnfinished, "The last build did not finish. Build again.", kStatusError},
};

// Row i must hold the Status of value i, since row_of uses the value as the index. The length
// check beside it catches rows missing at the end: LastBuildUnfinished is 19, so 20 rows are
// needed. A Status added after it has to take its place in that check.
constexpr bool rows_in_order() {
    for (size_t i = 0; i < std::size(kStatusTexts); ++i)
        if (static_cast<size_t>(kStatusTexts[i].status) != i)
            return false;
    return true;
}
static_assert(rows_in_order() &&
                  std::size(kStatusTexts) == static_cast<size_t>(Status::LastBuildUnfinished) + 1,
              "a row for every Status, in its order");

const StatusText &row_of(Status status) {
    return kStatusTexts[static_cast<size_t>(status)];
}

} // namespace

// A new line has no earlier colour to keep, so a kKeepColor row comes out neutral here.
StatusLine status_line(Status status) {
    const StatusText &row = row_of(status);
    return {row.text, row.color == kKeepColor ? kStatusNeutral : row.color};
}

// A kKeepColor row replaces the text alone: NoImageFound set after CannotReadImage still shows in
// kStatusError.
void set_status(LauncherState &state, Status status) {
    const StatusText &row = row_of(status);
    state.status.text = row.text;
    if (row.color != kKeepColor)
        state.status.color = row.color;
}

// Compares the text and not the colour, so a line whose text was changed after set_status no
// longer matches.
bool status_shows(const LauncherState &state, Status status) {
    return state.status.text == row_of(status).text;
}
