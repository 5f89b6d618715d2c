/*
 * Remembers the last successful build in a small JSON record and answers from it whether the port
 * has changed, how much room the next build needs and how long it may take. A build is bracketed
 * by two calls: note_build_start takes the baseline of versions, image, disk use and clock, and
 * record_finished_build turns that note into a duration and a growth and replaces the record.
 * read_build_memory loads the record into LauncherState. Reading is lenient: a record without a
 * script hash counts as unknown, and an unusable number as -1.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/state.h"
#include "app/status.h"
#include "build/build.h"
#include "data/data.h"

// A record of a few hundred bytes: anything much larger is not ours.
static constexpr size_t kLastBuildMaxBytes = 64 * 1024;
static constexpr uint64_t kGiB = uint64_t{1} << 30;
static constexpr uint64_t kMiB = uint64_t{1} << 20;
static constexpr uint64_t kSpaceMargin = kGiB;        // added to what the last build grew by
static constexpr uint64_t kDiskFullBelow = 64 * kMiB; // free space that makes a failure "full"
static constexpr std::string_view kNoSpaceWords = "No space left on device";

// The members the launcher writes; any other member of the file is kept.
static constexpr const char *kVersionKey = "version";
static constexpr const char *kScriptHashKey = "script_hash";
static constexpr const char *kImageKey = "image";
static constexpr const char *kImageSizeKey = "image_size";
static constexpr const char *kImageTimeKey = "image_mtime";
static constexpr const char *kSecondsKey = "seconds";
static constexpr const char *kGrowthKey = "space_grown";

// Gives 16 zero-padded lowercase hex digits, so hashes can be compared as plain strings.
std::string content_hash(std::string_view bytes) {
    // FNV-1a: enough to tell that a script changed, with nothing to link.
    uint64_t hash = 0xcbf29ce484222325u;
    // Unsigned, since a signed char of 0x80 or more would be sign-extended and flip the upper 56
    // bits of the hash too.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3u;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

// A member of the wrong type counts as missing.
static int64_t whole_number(const JsonFields &fields, const char *key) {
    const std::string *value = json_find(fields, key);
    // The fields hold raw JSON text, so a leading quote marks a string. A negative number also
    // reads as -1, which leaves callers one value for "missing".
    if (!value || value->empty() || (*value)[0] == '-' || (*value)[0] == '"')
        return -1;
    return json_get_int64(fields, key, -1);
}

LastBuild parse_last_build(std::string_view text) {
    JsonFields fields = scan_json_fields(text);
    LastBuild build;
    const std::string *hash = json_find(fields, kScriptHashKey);
    // The hash says what the record is about; without one it tells nothing.
    if (!hash || hash->empty() || (*hash)[0] != '"')
        return build;
    build.known = true;
    build.script_hash = json_get_string(fields, kScriptHashKey);
    build.port_version = json_get_string(fields, kVersionKey);
    build.image_path = json_get_string(fields, kImageKey);
    build.image_size = whole_number(fields, kImageSizeKey);
    build.image_mtime = whole_number(fields, kImageTimeKey);
    build.seconds = whole_number(fields, kSecondsKey);
    build.space_grown = whole_number(fields, kGrowthKey);
    return build;
}

// package.json is the port's: a few kilobytes at most.
static constexpr size_t kPackageMaxBytes = 1 << 20;
static constexpr const char *kScriptName = "build_game.sh";

std::string port_version(const std::string &root_dir) {
    return json_get_string(
        scan_json_fields(read_whole_file(root_path(root_dir, "package.json"), kPackageMaxBytes)),
        "version");
}

std::string script_hash(const std::string &root_dir) {
    return content_hash(read_whole_file(root_path(root_dir, kScriptName)));
}

LastBuild read_last_build(const std::string &root_dir) {
    return parse_last_build(
        read_whole_file(root_path(root_dir, kLastBuildName), kLastBuildMaxBytes));
}

void read_build_memory(LauncherState &state) {
    state.build.last = read_last_build(state.root_dir);
    // Compares against the record read on the line above, so that read has to come first.
    state.build.port_changed =
        port_changed(state.build.last, port_version(state.root_dir), script_hash(state.root_dir));
    state.build.interrupted = build_interrupted(state.root_dir);
}

std::string last_build_text(std::string_view old_text, const LastBuild &build) {
    JsonFields fields = scan_json_fields(old_text);
    // An unknown -1 is written as 0 and reads back as 0. space_needed and expected_length_text
    // take both as unknown.
    auto number = [](int64_t value) { return std::to_string(value < 0 ? 0 : value); };
    json_set_field(fields, kVersionKey, json_quote(build.port_version));
    json_set_field(fields, kScriptHashKey, json_quote(build.script_hash));
    json_set_field(fields, kImageKey, json_quote(build.image_path));
    json_set_field(fields, kImageSizeKey, number(build.image_size));
    json_set_field(fields, kImageTimeKey, number(build.image_mtime));
    json_set_field(fields, kSecondsKey, number(build.seconds));
    json_set_field(fields, kGrowthKey, number(build.space_grown));
    return launcher_settings_text(fields);
}

// Without a known record nothing counts as changed, so a port that was not built before raises no
// notice.
bool port_changed(const LastBuild &build, std::string_view version_now,
                  std::string_view script_hash_now) {
    return build.known &&
           (build.port_version != version_now || build.script_hash != script_hash_now);
}

DiskSpace disk_space(const std::string &dir) {
    struct statvfs info {};
    if (statvfs(dir.c_str(), &info) != 0)
        return {};
    uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    // Free counts only blocks open to ordinary users, while used leaves out the reserved ones.
    // With 4096-byte units, 1000 blocks, 300 free and 250 available, free is 1,024,000 bytes and
    // used 2,867,200.
    return {true, uint64_t{info.f_bavail} * unit, uint64_t{info.f_blocks - info.f_bfree} * unit};
}

uint64_t space_needed(const LastBuild &build, uint64_t image_size) {
    // A recorded growth of 5 GiB asks for 6 GiB; with none recorded, a 7 GiB image asks for 8 GiB.
    uint64_t base = build.space_grown > 0 ? static_cast<uint64_t>(build.space_grown) : image_size;
    return base + kSpaceMargin;
}

// With 7.93 GiB free and 7.96 GiB needed, the text says 7.9 and 8.0.
std::string space_warning_text(uint64_t free_bytes, uint64_t needed_bytes) {
    // Free rounded down and need rounded up, so the two never read as equal.
    double free_gib = std::floor(static_cast<double>(free_bytes) * 10 / kGiB) / 10;
    double need_gib = std::ceil(static_cast<double>(needed_bytes) * 10 / kGiB) / 10;
    char text[128];
    // The status line's text is the format, so it must hold exactly two floating-point
    // conversions, free first; the compiler cannot check it here.
    std::snprintf(text, sizeof text, status_line(Status::RoomShort).text.c_str(), free_gib,
                  need_gib);
    return text;
}

bool failed_on_full_disk(const DiskSpace &space, const std::deque<std::string> &log_lines) {
    if (space.known && space.free_bytes < kDiskFullBelow)
        return true;
    // Room may have been freed again since the failure, so the log is searched as well.
    for (const std::string &line : log_lines)
        if (line.find(kNoSpaceWords) != std::string::npos)
            return true;
    return false;
}

std::string expected_length_text(uint64_t elapsed_ms, const LastBuild &build) {
    // Whole seconds are compared: for a 90-second record the estimate still shows at 90,999 ms and
    // goes at 91,000. The first test also keeps a negative value out of the cast.
    if (build.seconds <= 0 || elapsed_ms / 1000 > static_cast<uint64_t>(build.seconds))
        return {};
    return " / ~" + format_duration(static_cast<uint64_t>(build.seconds) * 1000);
}

static uint64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

BuildStartNote note_build_start(const std::string &root_dir, const std::string &image_path) {
    BuildStartNote note;
    note.root_dir = root_dir;
    note.build.known = true;
    note.build.port_version = port_version(root_dir);
    // Hashed at the start, so a script edited during the build shows up as changed afterwards.
    note.build.script_hash = script_hash(root_dir);
    note.build.image_path = image_path;
    struct stat image {};
    // When the query fails, size and time keep their -1.
    if (stat(image_path.c_str(), &image) == 0) {
        note.build.image_size = image.st_size;
        note.build.image_mtime = image.st_mtime;
    }
    note.space = disk_space(root_dir);
    note.started_ms = monotonic_ms();
    return note;
}

bool record_finished_build(const BuildStartNote &start) {
    LastBuild build = start.build;
    // Rounded to the nearest second: 1,499 ms gives 1, 1,500 ms gives 2.
    build.seconds = static_cast<int64_t>((monotonic_ms() - start.started_ms + 500) / 1000);
    DiskSpace now = disk_space(start.root_dir);
    // The counts are unsigned, so a file system that shrank would wrap to a huge growth without
    // this test. The difference covers the whole file system, including what other programs wrote
    // meanwhile.
    build.space_grown = start.space.known && now.known && now.used_bytes > start.space.used_bytes
                            ? static_cast<int64_t>(now.used_bytes - start.space.used_bytes)
                            : 0;
    std::string path = root_path(start.root_dir, kLastBuildName);
    return replace_file_atomically(
        path, last_build_text(read_whole_file(path, kLastBuildMaxBytes), build), false);
}
