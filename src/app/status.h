// The status line: the one-line report of the last action. Every text it can show is a row of
// one table (app/status.cpp) with its colour, and it is set only through set_status.
#pragma once

#include <cstdint>
#include <string>

#include "render/palette.h" // ColorRGBA and the status colours

struct LauncherState;

enum class Status : int32_t {
    PickImage, // the first text, and again once an image is picked
    QuitWhileBuilding,
    NoImageFound, // keeps the colour the line had
    CannotReadImage,
    NotAnImage,
    Building,
    CannotStartScript,
    CannotWriteLog,
    CannotWriteSettings, // Play and the start of a build alike
    CancelArmed,
    Stopping,
    BuildComplete,
    BuildFailed,
    BuildFailedDiskFull,
    BuildCancelled,
    CannotOpenLog,
    RoomShort,           // its text takes the free and the needed GiB (space_warning_text)
    ExtractArchiveFirst, // an archive picked in the file browser
    StillChecking,       // Build game pressed while the image's check has not answered
    LastBuildUnfinished,
};

struct StatusLine {
    std::string text;
    ColorRGBA color = kStatusNeutral;
    bool operator==(const StatusLine &) const = default;
};

StatusLine status_line(Status status); // its text and colour; the first line's is PickImage's
void set_status(LauncherState &state, Status status);
bool status_shows(const LauncherState &state, Status status); // the line reads its text
