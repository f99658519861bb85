#include "script/saved_position.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

#include "engine/core/charcode.h"
#include "engine/core/util.h"
#include "script/args.h"
#include "script/flow.h"
#include "script/script_report.h"
#include "script/script_task.h"
#include "script/syntax.h"

namespace {

constexpr int32_t kLabelCommand = 110;
constexpr int32_t kCallCommand = 111;
// The tags that record a read line.
constexpr int32_t kKeywaitCommand = 12;
constexpr int32_t kMenuCommand = 116;
constexpr uint32_t kMembers = 1u << 12;  // what a packed position can name
constexpr uint32_t kRecordMax = 1u << 20;
constexpr char kMagic[4] = {'V', 'N', 'S', '1'};
constexpr uint16_t kTop = 0xFFFF;  // a position with no label before it: its stretch starts at the top
constexpr uint32_t kPositionsMax = 2 * kLabelHistorySize + kReadLineSize + 1;
constexpr uint32_t kFileLabelsMax = 4096;

int32_t MemberOf(uint32_t position) { return int32_t(position >> 20); }
uint32_t OffsetOf(uint32_t position) { return position & 0xFFFFFu; }

bool MemberText(int32_t member, const char** text, uint32_t* size) {
    uint32_t at = 0;
    return member >= 0 && GSL_ScriptPositionText(GSL_ScriptPosition(member, 0), text, size, &at);
}

// The digest of a stretch: 64-bit FNV-1a, continued from h.
uint64_t StretchHash(uint64_t h, const char* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) h = (h ^ uint8_t(p[i])) * 0x100000001b3ull;
    return h;
}
constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;

// A stretch's digest h (from its label to a position) taken on over the rest
// of the position's line: a line put in at the position changes it too.
uint64_t WithLine(uint64_t h, const char* text, uint32_t size, uint32_t at) {
    const void* lf = at < size ? std::memchr(text + at, '\n', size - at) : nullptr;
    const uint32_t end = lf ? uint32_t(static_cast<const char*>(lf) - text) + 1 : size;
    return StretchHash(h, text + at, end - at);
}

// The tag whose '<' lies at offset at of a text, cut as the interpreter cuts
// it: its command (-1 none), the offset behind its '>' in *next, and for a
// call the member it calls (-1 none) in *calls and, with entry, the offset it
// enters that member at (its label's line; the top without one).
int32_t TagAt(const char* text, uint32_t size, uint32_t at, uint32_t* next, int32_t* calls,
              uint32_t* entry = nullptr) {
    // scratch: a private interpreter state and its buffers
    static ScriptTaskWork scan;
    static char tag[kScriptTagSize], word[kScriptWordSize], label[kScriptWordSize];
    if (at >= size || text[at] != '<') return -1;
    ScriptState& s = scan.script;
    s.text = text;
    s.size = size;
    s.readOffset = s.nextOffset = at;
    s.status = 0;
    scan.context.script = &s;
    scan.context.argCount = 0;
    if (!GSL_ScriptTagCut(&s, tag, &scan.context, next)) return -1;
    const int32_t command = GSL_ScriptCommandFind(tag);
    if (command == kCallCommand) {
        GSL_ArgGet(&scan.context, nullptr, 0, word, sizeof word);
        *calls = GSL_ScriptCallTarget(word);
        if (entry) {
            GSL_ArgGet(&scan.context, nullptr, 1, label, sizeof label);
            const char* name = GSL_ScriptMemberName(*calls);
            const LabelRecord r = name && label[0] ? GSL_InfoFind(name, label) : LabelRecord{};
            *entry = name && std::strcmp(r.file, name) == 0 ? uint32_t(r.offset) : 0;
        }
    }
    return command;
}

// Walks the tags of a text that start before `end`: f(command, called
// member, offset behind the tag, offset of its '<') for each, until f says
// false. A tag that is not closed ends the text.
template <typename F>
void EachTag(const char* text, uint32_t size, uint32_t end, F f) {
    ScriptState s{};
    s.text = text;
    s.size = size;
    for (;;) {
        GSL_ScriptSkipToTag(&s);
        if (s.readOffset >= end) return;
        uint32_t next = 0;
        int32_t calls = -1;
        const int32_t command = TagAt(text, size, s.readOffset, &next, &calls);
        if (next <= s.readOffset || !f(command, calls, next, s.readOffset)) return;
        s.readOffset = next;
    }
}

// The <call> tags of a member that call member `from`: how many, and the
// offset behind the last in *at.
uint32_t CallsOf(int32_t member, int32_t from, uint32_t* at) {
    const char* text = nullptr;
    uint32_t size = 0, found = 0;
    if (!MemberText(member, &text, &size)) return 0;
    EachTag(text, size, size, [&](int32_t command, int32_t calls, uint32_t next, uint32_t) {
        if (command == kCallCommand && calls == from) ++found, *at = next;
        return true;
    });
    return found;
}

// The <call> tag that ends at offset `at` of a member: true when there is
// one, with the member it calls (-1: a file the container lacks) in *calls
// and the offset it enters that member at in *entry.
bool CallAt(int32_t member, uint32_t at, int32_t* calls, uint32_t* entry) {
    const char* text = nullptr;
    uint32_t size = 0, start = 0;
    bool ends = false;
    if (!MemberText(member, &text, &size) || at == 0 || at > size || text[at - 1] != '>') return false;
    EachTag(text, size, at, [&](int32_t, int32_t, uint32_t next, uint32_t from) {
        ends = next == at, start = from;
        return next < at;
    });
    uint32_t next = 0;
    return ends && TagAt(text, size, start, &next, calls, entry) == kCallCommand;
}

// Whether a <call> of member `from` ends at offset `at` of a member.
bool CallEndsAt(int32_t member, int32_t from, uint32_t at) {
    int32_t calls = -1;
    uint32_t entry = 0;
    return from >= 0 && CallAt(member, at, &calls, &entry) && calls == from;
}

// The offset of the first <label> tag of a member at or behind offset
// `from`, or -1.
int64_t FirstLabelFrom(int32_t member, uint32_t from) {
    const char* text = nullptr;
    uint32_t size = 0;
    int64_t found = -1;
    if (!MemberText(member, &text, &size) || from >= size) return -1;
    EachTag(text + from, size - from, size - from, [&](int32_t command, int32_t, uint32_t, uint32_t start) {
        if (command == kLabelCommand) found = int64_t(from) + start;
        return found < 0;
    });
    return found;
}

// The file a return point comes from: the file whose label first recorded
// it, the one its <call> called (later labels of the call record it too,
// in that file or in one it jumps to).
int32_t CameFrom(uint32_t entry) {
    const GameState& g = GameStateBlock;
    for (uint32_t i = 0; i < entry; ++i)
        if (g.labelReturn[i] == g.labelReturn[entry]) return MemberOf(g.labelPos[i]);
    return MemberOf(g.labelPos[entry]);
}

// --- The record -----------------------------------------------------------------
//
// Little-endian: "VNS1"; the state it belongs to (script name, 48 bytes; start
// and restart offsets; label and read-line counts, u32 each); u32 file count;
// for each file: i32 its member when saved, u8 name length and the name, the
// SHA-1 of its text, u16 label count and each label (u8 length, the name as
// the index holds it), u32 position count and each position by offset: u32
// offset, u16 its label (0xFFFF: the top), u32 the stretch's length (from the
// label's line to the position), u64 the digest of the stretch with the rest
// of the position's line.

struct Writer {
    uint8_t* p;
    uint32_t n = 0;
    bool ok = true;
    void Put(const void* data, uint32_t size) {
        if (!ok || n + size > kRecordMax) {
            ok = false;
            return;
        }
        std::memcpy(p + n, data, size);
        n += size;
    }
    template <typename T>
    void Value(T v) {
        Put(&v, sizeof v);
    }
};

struct Reader {
    const uint8_t* p;
    uint32_t size;
    uint32_t at = 0;
    bool ok = true;
    const uint8_t* Take(uint32_t n) {
        if (!ok || n > size - at) {
            ok = false;
            return nullptr;
        }
        at += n;
        return p + at - n;
    }
    template <typename T>
    T Value() {
        T v{};
        if (const uint8_t* q = Take(sizeof v)) std::memcpy(&v, q, sizeof v);
        return v;
    }
};

struct Header {
    char scriptName[48];
    uint32_t startOffset, restartOffset, labelCount, readLineCount;
};

Header HeaderOf(const GameState& g) {
    Header h{};
    // The name as far as its terminator: what lies behind it is not kept.
    std::memcpy(h.scriptName, g.scriptName, strnlen(g.scriptName, sizeof h.scriptName));
    h.startOffset = g.startOffset;
    h.restartOffset = g.restartOffset;
    h.labelCount = g.labelCount;
    h.readLineCount = g.readLineCount;
    return h;
}

// process-wide: scratch, the record made last, filled afresh by each save
uint8_t g_made[kRecordMax];
// process-wide: scratch, the positions a record is made of
uint32_t g_positions[kPositionsMax];
// process-wide: scratch, the labels of one file a record is made of
LabelRecord g_labels[kFileLabelsMax];

// process-wide: the record of the load under way, consumed by its story start
// (GSL_SavedScriptsForget, called by the run-state reset)
uint8_t g_loaded[kRecordMax];
uint32_t g_loadedSize = 0;
bool g_loadPending = false;

// The labels of one file in the index, by their offset.
uint32_t FileLabels(const char* name) {
    uint32_t n = 0;
    LabelRecord r;
    for (uint32_t i = 0; n < kFileLabelsMax && GSL_InfoRecordAt(i, &r); ++i)
        if (std::strcmp(r.file, name) == 0 && r.label[0]) g_labels[n++] = r;
    std::stable_sort(g_labels, g_labels + n,
                     [](const LabelRecord& a, const LabelRecord& b) { return a.offset < b.offset; });
    return n;
}

// One file of the record: its positions, from `first` of g_positions (sorted).
void FileWrite(Writer& w, int32_t member, const uint32_t* positions, uint32_t count) {
    const char* name = GSL_ScriptMemberName(member);
    const char* text = nullptr;
    uint32_t size = 0;
    if (!name || !MemberText(member, &text, &size)) return;
    const uint8_t nameLen = uint8_t(strnlen(name, 63));
    uint8_t sha[20];
    Lib_Sha1(text, size, sha);
    w.Value<int32_t>(member);
    w.Value<uint8_t>(nameLen);
    w.Put(name, nameLen);
    w.Put(sha, 20);
    const uint32_t labels = FileLabels(name);
    // The labels used, each by its place in g_labels, numbered in order.
    static uint16_t number[kFileLabelsMax];
    static uint16_t used[kFileLabelsMax];
    uint16_t usedCount = 0;
    for (uint32_t i = 0; i < labels; ++i) number[i] = kTop;
    struct Placed {
        uint32_t offset;
        uint16_t label;
        uint32_t delta;
        uint64_t hash;
    };
    static Placed placed[kPositionsMax];
    uint32_t k = 0, n = 0, from = 0;
    int32_t last = -1;
    uint64_t hash = kHashStart;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = OffsetOf(positions[i]);
        if (offset > size) continue;
        while (k < labels && g_labels[k].offset <= offset) ++k;
        const int32_t label = int32_t(k) - 1;
        const uint32_t start = label < 0 ? 0 : uint32_t(g_labels[label].offset);
        if (label != last) {
            last = label, hash = kHashStart, from = start;
        }
        hash = StretchHash(hash, text + from, offset - from);
        from = offset;
        uint16_t index = kTop;
        if (label >= 0) {
            if (number[label] == kTop) number[label] = usedCount, used[usedCount++] = uint16_t(label);
            index = number[label];
        }
        placed[n++] = {offset, index, offset - start, WithLine(hash, text, size, offset)};
    }
    w.Value<uint16_t>(usedCount);
    for (uint16_t i = 0; i < usedCount; ++i) {
        const char* label = g_labels[used[i]].label;
        const uint8_t len = uint8_t(strnlen(label, 63));
        w.Value<uint8_t>(len);
        w.Put(label, len);
    }
    w.Value<uint32_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        w.Value<uint32_t>(placed[i].offset);
        w.Value<uint16_t>(placed[i].label);
        w.Value<uint32_t>(placed[i].delta);
        w.Value<uint64_t>(placed[i].hash);
    }
}

// A file of the record as a load reads it.
struct RecordFile {
    int32_t old;
    char name[64];
    uint8_t sha[20];
    const uint8_t* labels;  // the label names, as written
    uint16_t labelCount;
    const uint8_t* positions;
    uint32_t positionCount;
    int32_t now;  // its member now, -1 none
    bool same;    // its text is the same
    uint32_t* placed;  // for a changed file, each position's offset now (kUnplaced: none), made at its first use
    mutable uint32_t found;  // the index of the position found last
};
constexpr uint32_t kPositionBytes = 18;

// process-wide: scratch, the files of the record of the load under way,
// read afresh by each load's fitting
RecordFile g_files[kMembers];
// process-wide: scratch, read afresh with g_files
uint32_t g_fileCount = 0;
// process-wide: scratch, the changed files' positions as they are placed now,
// made afresh by each load's fitting
uint32_t g_placed[kRecordMax / kPositionBytes];
// process-wide: scratch, how much of g_placed the load under way uses, made
// afresh with g_files
uint32_t g_placedUsed = 0;
constexpr uint32_t kUnplaced = 0xFFFFFFFFu;

// The files of the record of the load under way; false when it does not
// read whole or belongs to another state.
bool RecordRead(const GameState& g) {
    g_fileCount = 0;
    g_placedUsed = 0;
    Reader r{g_loaded, g_loadedSize};
    const uint8_t* magic = r.Take(4);
    const uint8_t* header = r.Take(sizeof(Header));
    if (!r.ok || std::memcmp(magic, kMagic, 4) != 0) return false;
    const Header h = HeaderOf(g);
    if (std::memcmp(header, &h, sizeof h) != 0) return false;
    const uint32_t files = r.Value<uint32_t>();
    if (!r.ok || files > kMembers) return false;
    for (uint32_t i = 0; i < files; ++i) {
        RecordFile& f = g_files[i];
        f.old = r.Value<int32_t>();
        const uint8_t nameLen = r.Value<uint8_t>();
        const uint8_t* name = r.Take(nameLen);
        const uint8_t* sha = r.Take(20);
        if (!r.ok || nameLen > 63) return false;
        std::memcpy(f.name, name, nameLen);
        f.name[nameLen] = 0;
        std::memcpy(f.sha, sha, 20);
        f.labelCount = r.Value<uint16_t>();
        f.labels = g_loaded + r.at;
        for (uint16_t l = 0; l < f.labelCount && r.ok; ++l) {
            const uint8_t len = r.Value<uint8_t>();
            if (len > 63) return false;
            r.Take(len);
        }
        f.positionCount = r.Value<uint32_t>();
        if (!r.ok || f.positionCount > kPositionsMax) return false;
        f.positions = r.Take(f.positionCount * kPositionBytes);
        if (!r.ok) return false;
        f.placed = nullptr;
        f.found = 0;
        f.now = GSL_ScriptMemberIndex(f.name);
        const char* text = nullptr;
        uint32_t size = 0;
        uint8_t digest[20];
        f.same = f.now >= 0 && MemberText(f.now, &text, &size) && (Lib_Sha1(text, size, digest), true) &&
                 std::memcmp(digest, f.sha, 20) == 0;
    }
    g_fileCount = files;
    return r.at == r.size;
}

RecordFile* FileOf(int32_t old) {
    for (uint32_t i = 0; i < g_fileCount; ++i)
        if (g_files[i].old == old) return &g_files[i];
    return nullptr;
}

// Label l of a file of the record into out (64 bytes), terminated; false
// when the file has no such label.
bool LabelOf(const RecordFile& f, uint16_t l, char* out) {
    out[0] = 0;
    if (l >= f.labelCount) return false;
    const uint8_t* p = f.labels;
    for (uint16_t i = 0; i < l; ++i) p += 1 + p[0];
    std::memcpy(out, p + 1, p[0]);
    out[p[0]] = 0;
    return true;
}

struct Stretch {
    uint16_t label;
    uint32_t delta;
    uint64_t hash;
};

Stretch StretchAt(const RecordFile& f, uint32_t i) {
    Stretch s;
    const uint8_t* p = f.positions + i * kPositionBytes;
    std::memcpy(&s.label, p + 4, 2);
    std::memcpy(&s.delta, p + 6, 4);
    std::memcpy(&s.hash, p + 10, 8);
    return s;
}

// The index of a position of a file of the record by its offset, or -1.
// The histories are read in order: the one behind the last found is tried
// first.
int32_t PositionIndex(const RecordFile& f, uint32_t offset) {
    uint32_t at = 0;
    const uint32_t next = f.found + 1;
    if (next < f.positionCount && (std::memcpy(&at, f.positions + next * kPositionBytes, 4), at == offset))
        return int32_t(f.found = next);
    uint32_t lo = 0, hi = f.positionCount;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        std::memcpy(&at, f.positions + mid * kPositionBytes, 4);
        if (at < offset) lo = mid + 1;
        else hi = mid;
    }
    if (lo < f.positionCount) std::memcpy(&at, f.positions + lo * kPositionBytes, 4);
    if (lo >= f.positionCount || at != offset) return -1;
    f.found = lo;
    return int32_t(lo);
}

bool StretchOf(const RecordFile& f, uint32_t offset, Stretch* s) {
    const int32_t i = PositionIndex(f, offset);
    if (i >= 0) *s = StretchAt(f, uint32_t(i));
    return i >= 0;
}

// The offset now of label l of a file of the record, found by name; -1 when
// the file has it no longer.
int64_t LabelNow(const RecordFile& f, uint16_t l) {
    char label[64];
    if (!LabelOf(f, l, label)) return -1;
    const LabelRecord r = GSL_InfoFind(f.name, label);
    return std::strcmp(r.file, f.name) == 0 ? int64_t(r.offset) : -1;
}

// The offset now of each label of a file of the record (-1: gone), found by
// name in one look over the index, whatever the number of labels; valid until
// the next call.
const int64_t* LabelsNow(const RecordFile& f) {
    // scratch: filled afresh for each changed file a load places
    static int64_t now[1u << 16];
    static std::string_view names[1u << 16];
    static uint16_t byName[1u << 16];
    const uint8_t* p = f.labels;
    for (uint32_t l = 0; l < f.labelCount; ++l, p += 1 + p[0]) {
        names[l] = std::string_view(reinterpret_cast<const char*>(p + 1), p[0]);
        now[l] = -1;
        byName[l] = uint16_t(l);
    }
    std::sort(byName, byName + f.labelCount, [](uint16_t a, uint16_t b) { return names[a] < names[b]; });
    LabelRecord r;
    for (uint32_t i = 0; GSL_InfoRecordAt(i, &r); ++i) {
        if (std::strcmp(r.file, f.name) != 0 || !r.label[0]) continue;
        const std::string_view label(r.label);
        const uint16_t* at = std::lower_bound(byName, byName + f.labelCount, label,
                                              [](uint16_t a, std::string_view b) { return names[a] < b; });
        // The first record of a name is the one a jump finds.
        for (; at < byName + f.labelCount && names[*at] == label; ++at)
            if (now[*at] < 0) now[*at] = int64_t(r.offset);
    }
    return now;
}

// Where each position of a changed file stands now, in one pass over it: the
// positions are written by offset, so each label's stretches follow one
// another and grow, and one digest from the label runs through them all.
void PlaceAll(RecordFile& f) {
    f.placed = g_placed + g_placedUsed;
    g_placedUsed += f.positionCount;
    const char* text = nullptr;
    uint32_t size = 0;
    const bool found = MemberText(f.now, &text, &size);
    const int64_t* labels = found ? LabelsNow(f) : nullptr;
    uint16_t last = kTop;
    int64_t start = -1;  // the label's offset now, -1 while it has none
    uint64_t hash = kHashStart;
    uint32_t hashed = 0;  // the stretch's bytes in hash
    for (uint32_t i = 0; i < f.positionCount; ++i) {
        const Stretch s = StretchAt(f, i);
        f.placed[i] = kUnplaced;
        if (!found) continue;
        if (i == 0 || s.label != last || s.delta < hashed) {
            last = s.label;
            hash = kHashStart;
            hashed = 0;
            start = s.label == kTop ? 0 : s.label < f.labelCount ? labels[s.label] : -1;
        }
        if (start < 0 || uint64_t(start) + s.delta > size || uint64_t(start) + s.delta > 0xFFFFFu) continue;
        hash = StretchHash(hash, text + start + hashed, s.delta - hashed);
        hashed = s.delta;
        const uint32_t at = uint32_t(start + s.delta);
        const void* lf = std::memchr(text + at, '\n', size - at);
        const uint32_t end = lf ? uint32_t(static_cast<const char*>(lf) - text) + 1 : size;
        const uint64_t line = StretchHash(hash, text + at, end - at);
        if (line == s.hash) f.placed[i] = at;
        // The label's next stretch goes on past this line: the line is
        // digested once.
        if (i + 1 < f.positionCount) {
            const Stretch next = StretchAt(f, i + 1);
            if (next.label == s.label && next.delta >= end - start) hash = line, hashed = end - uint32_t(start);
        }
    }
}

// A saved position where it stands now: the same offset in an unchanged
// file, else the same stretch behind its label, found by name. False when it
// cannot be placed.
bool Place(uint32_t position, uint32_t* now) {
    RecordFile* f = FileOf(MemberOf(position));
    if (!f || f->now < 0) return false;
    if (f->same) {
        *now = GSL_ScriptPosition(f->now, position);
        return true;
    }
    const int32_t i = PositionIndex(*f, OffsetOf(position));
    if (i < 0) return false;
    if (!f->placed) PlaceAll(*f);
    if (f->placed[i] == kUnplaced) return false;
    *now = GSL_ScriptPosition(f->now, f->placed[i]);
    return true;
}

// How a return point was placed, or why it was not.
enum ReturnFate : uint8_t {
    RETURN_PLACED,
    RETURN_OTHER_CALL,  // placed behind the one call of a label other than the one it was called under
    RETURN_GONE,
    RETURN_NO_CALL,
    RETURN_CALLS,
    RETURN_UNSHOWN,     // without a record: behind no call of the file it comes from in the file of its number
    RETURN_UNSURE,      // without a record: its number may stand for more than one file
    RETURN_MOVED,       // without a record: behind the one call of its file, which moved
};

bool Placed(ReturnFate fate) { return fate == RETURN_PLACED || fate == RETURN_OTHER_CALL || fate == RETURN_MOVED; }

// Places return point entry of the label history: where it was in a file
// that has not changed, else where the same stretch follows its label, else
// behind the one <call> of the file it comes from; in *count the calls found
// when there were several.
ReturnFate PlaceReturn(uint32_t entry, uint32_t* position, uint32_t* count) {
    const RecordFile* into = FileOf(MemberOf(*position));
    if (!into || into->now < 0) return RETURN_GONE;
    if (Place(*position, position)) return RETURN_PLACED;
    const RecordFile* from = FileOf(CameFrom(entry));
    if (!from || from->now < 0) return RETURN_NO_CALL;
    uint32_t at = 0;
    *count = CallsOf(into->now, from->now, &at);
    if (*count != 1) return *count ? RETURN_CALLS : RETURN_NO_CALL;
    // The call the player was inside lay behind the label of the return's
    // stretch (-2: no label): the one call behind another is another call.
    Stretch s;
    char near[256];
    uint32_t labelAt = 0;
    GSL_InfoLabelNear(into->name, at, false, near, sizeof near, &labelAt);
    const bool stretch = StretchOf(*into, OffsetOf(*position), &s);
    *position = GSL_ScriptPosition(into->now, at);
    if (!stretch) return RETURN_PLACED;  // nothing to tell them apart by
    const int64_t was = s.label == kTop ? -2 : LabelNow(*into, s.label);
    return was == (near[0] ? int64_t(labelAt) : -2) ? RETURN_PLACED : RETURN_OTHER_CALL;
}

// Without a record a position is taken only where its file shows it: a
// saved line at a tag that records a line (kind 0), a label at a <label> tag
// with its label line before it and no tag between (1).
bool Stands(int32_t member, uint32_t offset, int kind) {
    const char* text = nullptr;
    uint32_t size = 0;
    if (!MemberText(member, &text, &size) || offset >= size) return false;
    uint32_t next = 0;
    int32_t calls = -1;
    const int32_t command = TagAt(text, size, offset, &next, &calls);
    if (kind == 0) return command == kKeywaitCommand || command == kMenuCommand;
    if (command != kLabelCommand) return false;
    char label[256];
    uint32_t at = 0;
    GSL_InfoLabelNear(GSL_ScriptMemberName(member), offset, false, label, sizeof label, &at);
    if (!label[0]) return false;
    ScriptState s{};
    s.text = text;
    s.size = size;
    s.readOffset = at;
    GSL_ScriptSkipToTag(&s);
    return s.readOffset == offset;
}

// --- A save without its record ------------------------------------------------
//
// Its positions name their files by number alone. A number is first read by
// the names the save proves: the saved file by its name, the file a new game
// starts in where the save's first label is that file's first <label>, and
// each file called where the save holds a return behind that call, by the
// name the <call> there gives in the proven file of the caller's number (a
// file entered by a jump from the one called, which passes the return point
// on to it, is not named so). The numbers no name proves are read as one
// renumbering of the container: files keep the order of their names, so one
// order-keeping map takes the saved numbers to the members now. The proven
// numbers are fixed points of it, and each other number the save holds must
// find every position it holds standing in the member the map gives it: its
// labels at a <label> tag behind their label line, its read lines at a tag
// that records a line, the returns into it behind a <call> (of the proven
// file they come from, or that file's one call of it where an edit moved
// the call), and its return into a proven caller behind a <call> there: a
// file whose call in a proven caller no longer stands is read by no shape.
// The map that takes out the fewest files the save holds, and then adds or
// takes out the fewest files, is taken: the numbers as saved first, the
// only map with none. A number that two such maps give different members
// stands for none.

constexpr char kStartScript[] = "00_init.txt";  // the file a new game starts in
constexpr int32_t kNoFile = -1;     // a saved number that stands for no member now
constexpr int32_t kUnsure = -2;     // one the cheapest maps give different members
constexpr int32_t kUnproven = -3;   // one no name the save holds proves
constexpr int32_t kShiftMax = 256;  // the most files added or taken out a map is looked for with

// A return point the save holds: the position behind its call, the number
// of the file it comes from and the label entry that recorded it first.
struct HeldReturn {
    uint32_t point;
    int32_t from;
    uint32_t first;
};

// process-wide (g_fileNow, g_proven, g_named, g_readable, g_labelsHeld,
// g_labelsHeldCount, g_linesHeld, g_linesHeldCount, g_returnsHeld,
// g_returnsHeldCount): scratch, made afresh by each load without a record:
// the member each number the save names stands for now, the member its
// names prove (kNoFile: a file gone), whether the save names the number,
// whether its call in a proven caller still stands, and the labels, read
// lines and return points the save holds, sorted, with their counts
int32_t g_fileNow[kMembers];
int32_t g_proven[kMembers];
bool g_named[kMembers];
bool g_readable[kMembers];
uint32_t g_labelsHeld[kLabelHistorySize];
uint32_t g_labelsHeldCount = 0;
uint32_t g_linesHeld[kReadLineSize];
uint32_t g_linesHeldCount = 0;
HeldReturn g_returnsHeld[kLabelHistorySize];
uint32_t g_returnsHeldCount = 0;

// The first of a sorted table's positions in number x.
template <typename T, typename P>
const T* FirstOf(const T* begin, uint32_t count, int32_t x, P position) {
    return std::lower_bound(begin, begin + count, GSL_ScriptPosition(x, 0),
                            [&](const T& t, uint32_t p) { return position(t) < p; });
}

// A return point of label entry `entry` whose call its file `into` no longer
// holds where it was: behind the file's one <call> of member `from`, when
// no <label> lies between the caller's label the story passed last before
// the call and that call.
bool CallMoved(uint32_t entry, int32_t into, int32_t from, uint32_t* at) {
    const GameState& g = GameStateBlock;
    const uint32_t point = g.labelReturn[entry];
    int32_t caller = -1;
    for (uint32_t i = 0; g.labelReturn[i] != point; ++i)
        if (MemberOf(g.labelPos[i]) == MemberOf(point)) caller = int32_t(i);
    const char* text = nullptr;
    uint32_t size = 0, labelEnd = 0, last = 0;
    int32_t none = -1;
    if (caller < 0 || !MemberText(into, &text, &size) ||
        TagAt(text, size, OffsetOf(g.labelPos[caller]), &labelEnd, &none) != kLabelCommand ||
        CallsOf(into, from, at) != 1)
        return false;
    EachTag(text, size, *at, [&](int32_t command, int32_t, uint32_t next, uint32_t) {
        if (command == kLabelCommand) last = next;
        return true;
    });
    return last == labelEnd;
}

// Whether number x may stand for member y: a proven number only for its
// member, any other where every position the save holds in it stands.
bool Fits(int32_t x, int32_t y);
// Whether every position the save holds in number x stands in member y.
bool PositionsStand(int32_t x, int32_t y) {
    for (const uint32_t* p = FirstOf(g_labelsHeld, g_labelsHeldCount, x, [](uint32_t q) { return q; });
         p < g_labelsHeld + g_labelsHeldCount && MemberOf(*p) == x; ++p)
        if (!Stands(y, OffsetOf(*p), 1)) return false;
    auto point = [](const HeldReturn& h) { return h.point; };
    for (const HeldReturn* r = FirstOf(g_returnsHeld, g_returnsHeldCount, x, point);
         r < g_returnsHeld + g_returnsHeldCount && MemberOf(r->point) == x; ++r) {
        const int32_t from = g_proven[r->from];
        int32_t calls = -1;
        uint32_t entry = 0, at = 0;
        if (from >= 0 ? !CallEndsAt(y, from, OffsetOf(r->point)) && !CallMoved(r->first, y, from, &at)
                      : !CallAt(y, OffsetOf(r->point), &calls, &entry))
            return false;
    }
    for (const uint32_t* p = FirstOf(g_linesHeld, g_linesHeldCount, x, [](uint32_t q) { return q; });
         p < g_linesHeld + g_linesHeldCount && MemberOf(*p) == x; ++p)
        if (!Stands(y, OffsetOf(*p), 0)) return false;
    return true;
}

bool Fits(int32_t x, int32_t y) {
    if (g_proven[x] != kUnproven) return g_proven[x] >= 0 && g_proven[x] == y;
    return g_readable[x] && PositionsStand(x, y);
}

// A number whose call in a proven caller an edit moved: the one member not
// proven for another number where every position it holds stands, else
// none (kNoFile where no member fits, kUnsure where several do).
int32_t MovedCallee(int32_t x) {
    static bool taken[kMembers];  // scratch: the members proven for a number, filled afresh at each call
    std::fill(taken, taken + kMembers, false);
    for (int32_t m = 0; m < int32_t(kMembers); ++m)
        if (g_proven[m] >= 0 && g_proven[m] < int32_t(kMembers)) taken[g_proven[m]] = true;
    int32_t found = kNoFile;
    for (int32_t y = 0; y < int32_t(kMembers) && GSL_ScriptMemberName(y); ++y) {
        if (taken[y] || !PositionsStand(x, y)) continue;
        if (found != kNoFile) return kUnsure;
        found = y;
    }
    return found;
}

constexpr int32_t kNoCall = -2;  // no <call> ends where a return point stands

// The member the <call> ending at held return r's point in member `into`
// names, where that member's first <label> from the call's entry is the
// label the return's first entry holds: -1 where the call names no file so
// (one entered by a jump, or another file), kNoCall where no call ends there.
int32_t CallNames(const GameState& g, int32_t into, const HeldReturn& r) {
    int32_t calls = -1;
    uint32_t entry = 0;
    if (!CallAt(into, OffsetOf(r.point), &calls, &entry)) return kNoCall;
    return calls >= 0 && FirstLabelFrom(calls, entry) == int64_t(OffsetOf(g.labelPos[r.first])) ? calls : -1;
}

// The numbers the save's names prove (g_proven), from the saved file and
// the file a new game starts in through each return point held into a
// proven file, and whether each number's call in a proven caller still
// stands (g_readable).
void Prove(const GameState& g, int32_t old, int32_t now) {
    std::fill(g_proven, g_proven + kMembers, kUnproven);
    std::fill(g_readable, g_readable + kMembers, true);
    g_proven[old] = now;
    const int32_t start = GSL_ScriptMemberIndex(kStartScript), first = MemberOf(g.labelPos[0]);
    if (start >= 0 && start < int32_t(kMembers) && !g.labelReturn[0] && g_proven[first] == kUnproven &&
        FirstLabelFrom(start, 0) == int64_t(OffsetOf(g.labelPos[0])))
        g_proven[first] = start;
    // scratch: whether each held return's call was read, filled afresh at each load
    static bool read[kLabelHistorySize];
    std::fill(read, read + g_returnsHeldCount, false);
    for (bool more = true; more;) {
        more = false;
        for (uint32_t k = 0; k < g_returnsHeldCount; ++k) {
            const HeldReturn& r = g_returnsHeld[k];
            const int32_t caller = g_proven[MemberOf(r.point)];
            if (read[k] || caller < 0 || g_proven[r.from] != kUnproven || !g_readable[r.from]) continue;
            read[k] = true;
            const int32_t named = CallNames(g, caller, r);
            if (named == kNoCall) {
                g_readable[r.from] = false;
            } else if (named >= 0) {
                g_proven[r.from] = named;
                more = true;
            }
        }
        // A file whose call moved is taken only where its shape is the
        // container's one: files of one template are not told apart by it.
        for (int32_t x = 0; !more && x < int32_t(kMembers); ++x)
            if (g_named[x] && !g_readable[x] && g_proven[x] == kUnproven) {
                g_proven[x] = MovedCallee(x);
                more = g_proven[x] >= 0;
            }
    }
}

// The cheapest map within `shift` files added or taken out in front of each
// number: an alignment of the numbers 0 .. end - 1 with the members now, in
// which a file added or taken out costs one and a file the save holds taken
// out more than any number of those, the members behind the last number
// nothing, a number only with a member it fits, a proven number never
// taken out. Writes g_fileNow of each named number: the member every
// cheapest alignment matches it with, kNoFile where every one takes it out,
// kUnsure where they differ. False when the cheapest may lie wider or no
// alignment keeps the proven numbers.
bool Renumber(int32_t end, int32_t members, int32_t shift) {
    constexpr int64_t kFar = int64_t(1) << 40, kHeld = 1 << 16;
    // What taking number x out costs.
    auto out = [](int32_t x) {
        if (!g_named[x] || g_proven[x] == kNoFile || g_proven[x] == kUnsure) return int64_t(1);
        return g_proven[x] == kUnproven ? kHeld + 1 : kFar;
    };
    // A row holds, at index j, the costs at member y = x - shift + j of
    // number x. No cheapest alignment passes a member before the first or
    // behind the last: it lies further from the members matched.
    const int32_t width = 2 * shift + 1;
    // Whether each named number x may be member y (by its rank among them),
    // one a position can name.
    std::vector<int32_t> rank(end, -1);
    std::vector<uint8_t> fits;
    for (int32_t x = 0; x < end; ++x) {
        if (!g_named[x]) continue;
        rank[x] = int32_t(fits.size()) / width;
        for (int32_t y = x - shift; y <= x + shift; ++y)
            fits.push_back(y < int32_t(kMembers) && GSL_ScriptMemberName(y) && Fits(x, y));
    }
    auto fit = [&](int32_t x, int32_t j) {
        return rank[x] >= 0 ? fits[size_t(rank[x] * width + j)] != 0 : GSL_ScriptMemberName(x - shift + j) != nullptr;
    };
    // Forward: the costs of aligning the numbers before x with the members
    // before y, kept at the named numbers.
    std::vector<int64_t> row(width), next(width), kept;
    for (int32_t j = 0; j < width; ++j) row[j] = std::abs(j - shift);
    for (int32_t x = 0; x < end; ++x) {
        if (g_named[x]) kept.insert(kept.end(), row.begin(), row.end());
        const int64_t cut = out(x);
        for (int32_t j = 0; j < width; ++j) {
            int64_t v = kFar;
            if (j + 1 < width) v = std::min(v, row[j + 1] + cut);  // x taken out
            if (fit(x, j)) v = std::min(v, row[j]);                // x is the member before y
            if (j > 0) v = std::min(v, next[j - 1] + 1);           // the member before y added
            next[j] = v;
        }
        std::swap(row, next);
    }
    const int64_t best = *std::min_element(row.begin(), row.end());
    if (best >= kFar || (best % kHeld > shift && shift < std::max(end, members))) return false;
    // Backward: the costs of aligning the numbers from x + 1 on with the
    // members from y on; each named number's ways through a cheapest
    // alignment meet them.
    std::fill(row.begin(), row.end(), 0);
    for (int32_t x = end - 1; x >= 0; --x) {
        const int64_t cut = out(x);
        if (g_named[x]) {
            const int64_t* before = &kept[size_t(rank[x] * width)];
            // A held number's take-out costs more than any count of files
            // added: no cheapest alignment takes out one that another keeps.
            int32_t image = kNoFile, matched = 0;
            for (int32_t j = 0; j < width; ++j)
                if (fit(x, j) && before[j] + row[j] == best) image = x - shift + j, ++matched;
            g_fileNow[x] = matched > 1 ? kUnsure : matched ? image : kNoFile;
        }
        for (int32_t j = width - 1; j >= 0; --j) {
            int64_t v = kFar;
            if (j > 0) v = std::min(v, row[j - 1] + cut);        // x taken out
            if (fit(x, j)) v = std::min(v, row[j]);              // x is member y
            if (j + 1 < width) v = std::min(v, next[j + 1] + 1);  // member y added
            next[j] = v;
        }
        std::swap(row, next);
    }
    return true;
}

// Reads the numbers a game state without its record names (g_fileNow):
// the proven ones as proven; the rest as saved where the proven numbers
// keep theirs and every position of the rest stands in the file of its
// number, else by the cheapest renumbering, else as none. A number whose
// call in the file its caller's number stands for names another file
// stands for none.
void NumbersRead(const GameState& g, uint32_t labels, uint32_t lines, int32_t old, int32_t now) {
    std::fill(g_named, g_named + kMembers, false);
    g_labelsHeldCount = g_linesHeldCount = g_returnsHeldCount = 0;
    for (uint32_t i = 0; i < labels; ++i) {
        g_named[MemberOf(g.labelPos[i])] = true;
        g_labelsHeld[g_labelsHeldCount++] = g.labelPos[i];
        if (!g.labelReturn[i]) continue;
        g_named[MemberOf(g.labelReturn[i])] = true;
        g_returnsHeld[g_returnsHeldCount++] = {g.labelReturn[i], MemberOf(g.labelPos[i]), i};
    }
    for (uint32_t j = 0; j <= lines; ++j) {
        g_named[MemberOf(g.readLinePos[j])] = true;
        g_linesHeld[g_linesHeldCount++] = g.readLinePos[j];
    }
    std::sort(g_labelsHeld, g_labelsHeld + g_labelsHeldCount);
    std::sort(g_linesHeld, g_linesHeld + g_linesHeldCount);
    // Each point once, from the file of the entry that recorded it first.
    std::sort(g_returnsHeld, g_returnsHeld + g_returnsHeldCount, [](const HeldReturn& a, const HeldReturn& b) {
        return a.point != b.point ? a.point < b.point : a.first < b.first;
    });
    g_returnsHeldCount = uint32_t(std::unique(g_returnsHeld, g_returnsHeld + g_returnsHeldCount,
                                              [](const HeldReturn& a, const HeldReturn& b) {
                                                  return a.point == b.point;
                                              }) -
                                  g_returnsHeld);
    Prove(g, old, now);
    int32_t members = 0, end = 0;
    while (GSL_ScriptMemberName(members)) ++members;
    bool own = true;
    for (int32_t m = 0; m < int32_t(kMembers); ++m) {
        if (!g_named[m]) continue;
        end = m + 1;
        own = own && GSL_ScriptMemberName(m) && (g_proven[m] == kUnproven ? Fits(m, m) : g_proven[m] == m);
    }
    if (own)
        std::iota(g_fileNow, g_fileNow + kMembers, 0);
    else if (!Renumber(end, members, std::min(std::max(end, members), kShiftMax)))
        for (int32_t m = 0; m < int32_t(kMembers); ++m) g_fileNow[m] = g_proven[m] >= 0 ? g_proven[m] : kNoFile;
    for (int32_t m = 0; m < end; ++m)
        if (g_proven[m] == kUnsure) g_fileNow[m] = kUnsure;
    // A number read by the renumbering whose call its caller's member no
    // longer shows proven: its caller stands for none, so its shape alone
    // must tell it (as a call moved in a proven caller), or the call that
    // stands there names another file.
    for (bool more = true; more;) {
        more = false;
        for (uint32_t k = 0; k < g_returnsHeldCount; ++k) {
            const HeldReturn& r = g_returnsHeld[k];
            const int32_t into = g_fileNow[MemberOf(r.point)];
            if (g_proven[r.from] != kUnproven || g_fileNow[r.from] < 0) continue;
            const int32_t named = into >= 0 ? CallNames(g, into, r) : kNoCall;
            if ((named >= 0 && named != g_fileNow[r.from]) ||
                (into < 0 && MovedCallee(r.from) != g_fileNow[r.from])) {
                g_fileNow[r.from] = kUnsure;
                more = true;
            }
        }
    }
}

void Tell(const char* name, const char* text, uint32_t size, uint32_t restart, bool lineKept, bool labelKept,
          const char* savedLabel, bool recorded, const char* lost) {
    char label[256];
    uint32_t labelAt = restart;
    GSL_InfoLabelNear(name, restart, false, label, sizeof label, &labelAt);
    if (!labelKept) label[0] = 0;
    ScriptState at{};
    at.text = text;
    at.size = size;
    const unsigned lineNo = unsigned(GSL_ScriptLineOf(&at, restart));
    const char* shown = label[0] ? label : "its top";
    char saved[300] = "";  // " at" the saved label, when it is known
    if (savedLabel[0]) std::snprintf(saved, sizeof saved, " at %s", savedLabel);
    if (!recorded && lineKept)
        GSL_ScriptReportLine("script %s:%u: the save at %s has no record of its script files; it goes on where the "
                             "save places it%s",
                             name, lineNo, shown, lost);
    else if (!recorded && labelKept)
        GSL_ScriptReportLine("script %s:%u: the save at %s has no record of its script files, and its line is no tag "
                             "of %s; it goes on from %s%s",
                             name, lineNo, shown, name, shown, lost);
    else if (!recorded)
        GSL_ScriptReportLine("script %s:%u: the save%s has no record of its script files, and its label is no label "
                             "of %s; it goes on from its top%s",
                             name, lineNo, saved, name, lost);
    else if (lineKept)
        GSL_ScriptReportLine("script %s:%u: the save at %s was made with other script files; it goes on there, found "
                             "by name%s",
                             name, lineNo, shown, lost);
    else if (labelKept)
        GSL_ScriptReportLine("script %s:%u: the save at %s was made with other script files and %s has changed "
                             "between %s and the saved line; it goes on from %s%s",
                             name, lineNo, shown, name, shown, shown, lost);
    else
        GSL_ScriptReportLine("script %s:%u: the save%s was made with other script files and %s no longer has "
                             "%s; it goes on from its top%s",
                             name, lineNo, saved, name, savedLabel[0] ? savedLabel : "its label", lost);
}

}  // namespace

uint32_t GSL_SavedScriptsMake(const GameState& g, const uint8_t** record) {
    *record = g_made;
    const uint32_t labels = g.labelCount > kLabelHistorySize ? kLabelHistorySize : g.labelCount;
    const uint32_t lines = g.readLineCount < kReadLineSize ? g.readLineCount + 1 : kReadLineSize;
    uint32_t n = 0;
    for (uint32_t i = 0; i < labels; ++i) {
        g_positions[n++] = g.labelPos[i];
        if (g.labelReturn[i]) g_positions[n++] = g.labelReturn[i];
    }
    for (uint32_t j = 0; j < lines; ++j) g_positions[n++] = g.readLinePos[j];
    std::sort(g_positions, g_positions + n);
    n = uint32_t(std::unique(g_positions, g_positions + n) - g_positions);
    Writer w{g_made};
    w.Put(kMagic, 4);
    w.Value(HeaderOf(g));
    uint32_t files = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t e = i;
        while (e < n && MemberOf(g_positions[e]) == MemberOf(g_positions[i])) ++e;
        files += GSL_ScriptMemberName(MemberOf(g_positions[i])) ? 1 : 0;
        i = e;
    }
    w.Value<uint32_t>(files);
    for (uint32_t i = 0; i < n;) {
        uint32_t e = i;
        while (e < n && MemberOf(g_positions[e]) == MemberOf(g_positions[i])) ++e;
        FileWrite(w, MemberOf(g_positions[i]), g_positions + i, e - i);
        i = e;
    }
    return w.ok && files ? w.n : 0;
}

void GSL_SavedScriptsLoaded(const uint8_t* record, uint32_t size) {
    g_loadPending = true;
    g_loadedSize = record && size <= kRecordMax ? size : 0;
    if (g_loadedSize) std::memcpy(g_loaded, record, g_loadedSize);
}

void GSL_SavedScriptsForget() {
    g_loadPending = false;
    g_loadedSize = 0;
}

void GSL_SavedPositionMend() {
    if (!g_loadPending) return;
    g_loadPending = false;
    GameState& g = GameStateBlock;
    const uint32_t labels = GSL_LabelCount(), lines = GSL_ReadLineCount();
    if (labels == 0 || lines >= kReadLineSize) return;
    // A restored position: the read line restored and the label it starts
    // from are the last of their histories.
    const uint32_t line = g.readLinePos[lines];
    if (OffsetOf(line) != g.startOffset || OffsetOf(g.labelPos[labels - 1]) != g.restartOffset) return;
    char name[sizeof g.scriptName + 1];
    std::memcpy(name, g.scriptName, sizeof g.scriptName);
    name[sizeof g.scriptName] = 0;
    const int32_t now = GSL_ScriptMemberIndex(name);
    const char* text = nullptr;
    uint32_t size = 0;
    if (now < 0 || !MemberText(now, &text, &size)) return;  // told when the script task loads
    const int32_t old = MemberOf(line);
    const bool recorded = g_loadedSize && RecordRead(g) && FileOf(old);
    if (!recorded) g_fileCount = 0;
    if (recorded) {
        bool same = true;
        for (uint32_t i = 0; i < g_fileCount; ++i) same = same && g_files[i].same && g_files[i].now == g_files[i].old;
        if (same) return;  // every file as it was, where it was
    }
    // The saved label's name, as the record or the index holds it, and the
    // offset of its line now (when it has one).
    char savedLabel[256] = "";
    uint32_t labelLine = 0;
    bool labelFound = false;
    if (const RecordFile* f = FileOf(old); f) {
        Stretch s;
        char raw[64];
        if (StretchOf(*f, g.restartOffset, &s) && s.label != kTop && LabelOf(*f, s.label, raw)) {
            Lib_SjisToUtf8Buf(raw, savedLabel, sizeof savedLabel);
            const LabelRecord r = GSL_InfoFind(name, raw);
            labelFound = std::strcmp(r.file, name) == 0 && r.offset <= size;
            labelLine = labelFound ? uint32_t(r.offset) : 0;
        }
    }

    // Without a record each number stands for the file its names prove or
    // the renumbering its positions show gives it; a return point goes only
    // into that file.
    if (!recorded) NumbersRead(g, labels, lines, old, now);
    auto placeBare = [&](uint32_t i, uint32_t* position) {
        const int32_t into = g_fileNow[MemberOf(*position)], from = g_fileNow[CameFrom(i)];
        uint32_t at = OffsetOf(*position);
        if (into == kUnsure) return RETURN_UNSURE;
        if (from < 0) return RETURN_UNSHOWN;
        const bool there = CallEndsAt(into, from, at);
        if (!there && !CallMoved(i, into, from, &at)) return RETURN_UNSHOWN;
        *position = GSL_ScriptPosition(into, at);
        return there ? RETURN_PLACED : RETURN_MOVED;
    };

    // What each return point became, placed on the histories' member numbers
    // as they were saved: by the record, or without one in the file its
    // number stands for (the returns the story takes first, from the saved
    // file outward, then the rest).
    // scratch: filled afresh at each load
    static ReturnFate fates[kLabelHistorySize];
    static uint32_t counts[kLabelHistorySize], returns[kLabelHistorySize];
    static bool decided[kLabelHistorySize];
    for (uint32_t i = 0; i < labels; ++i) {
        returns[i] = g.labelReturn[i];
        counts[i] = 0;
        decided[i] = !returns[i] || recorded;
        if (!returns[i]) fates[i] = RETURN_PLACED;
        else if (recorded) fates[i] = PlaceReturn(i, &returns[i], &counts[i]);
    }
    auto decide = [&](uint32_t i) {
        if (decided[i]) return;
        decided[i] = true;
        fates[i] = placeBare(i, &returns[i]);
    };
    // The saved line and its label.
    // A label tag that cannot be placed goes on from its label's line, found
    // by name.
    uint32_t lineNow = 0, labelNow = 0;
    bool labelKept = recorded ? Place(g.labelPos[labels - 1], &labelNow)
                              : MemberOf(g.labelPos[labels - 1]) == old && Stands(now, g.restartOffset, 1);
    if (!recorded && labelKept) labelNow = GSL_ScriptPosition(now, g.restartOffset);
    const bool lineKept = labelKept && (recorded ? Place(line, &lineNow) && MemberOf(lineNow) == now
                                                 : Stands(now, g.startOffset, 0) &&
                                                       (lineNow = GSL_ScriptPosition(now, g.startOffset), true));
    labelKept = labelKept && MemberOf(labelNow) == now;
    if (recorded && !labelKept && labelFound) {
        labelNow = GSL_ScriptPosition(now, labelLine);
        labelKept = true;
    }
    const uint32_t restart = labelKept ? OffsetOf(labelNow) : 0;
    const uint32_t start = lineKept ? OffsetOf(lineNow) : restart;

    // The returns the story will take, from the saved file outward, as the
    // return command looks them up (the newest label of the file that had
    // one), on the saved member numbers; the first not placed ends the story,
    // and no older label of its file may stand in for it. The first that
    // lands behind another call than the one it was called from is told.
    // scratch: filled afresh at each load
    static uint32_t savedPos[kLabelHistorySize];
    std::memcpy(savedPos, g.labelPos, labels * sizeof savedPos[0]);
    char lost[1024] = "", other[1536] = "";
    int32_t ends = -1;  // the label entry whose file's return points are dropped, and all before it
    int32_t file = old;
    auto nameOf = [&](int32_t member) {
        const RecordFile* f = FileOf(member);
        const char* n = recorded ? (f ? f->name : nullptr) : GSL_ScriptMemberName(g_fileNow[member]);
        return member == old ? name : n ? n : "?";
    };
    for (uint32_t step = 0; step < labels && !lost[0]; ++step) {
        int32_t h = int32_t(labels) - 1;
        while (h >= 0 && !(MemberOf(savedPos[h]) == file && g.labelReturn[h])) --h;
        if (h < 0) break;
        decide(uint32_t(h));
        const int32_t into = MemberOf(g.labelReturn[h]);
        if (fates[h] == RETURN_OTHER_CALL && !other[0])
            std::snprintf(other, sizeof other, ", and %s returns into %s behind a call of it under another label "
                          "than the one it was called under", nameOf(file), nameOf(into));
        // A file entered by a jump returns behind the call of the file that
        // was called.
        const int32_t called = CameFrom(uint32_t(h));
        const char* calledName = called == file ? nullptr : nameOf(called);
        if (calledName && std::strcmp(calledName, "?") == 0) calledName = nullptr;
        char call[300] = "its call";
        if (calledName) std::snprintf(call, sizeof call, "its call of %s", calledName);
        if (fates[h] == RETURN_MOVED && !other[0])
            std::snprintf(other, sizeof other, ", and %s returns into %s behind %s, which has moved", nameOf(file),
                          nameOf(into), call);
        if (Placed(fates[h])) {
            file = into;
            continue;
        }
        ends = h;
        char why[512] = "";
        switch (fates[h]) {
            case RETURN_GONE: std::snprintf(why, sizeof why, "%s, which is no longer there", nameOf(into)); break;
            case RETURN_NO_CALL:
                std::snprintf(why, sizeof why, "%s, which has changed and no longer calls it", nameOf(into));
                break;
            case RETURN_CALLS:
                std::snprintf(why, sizeof why, "%s, which has changed and calls it in %u places", nameOf(into),
                              unsigned(counts[h]));
                break;
            default: break;
        }
        if (fates[h] == RETURN_UNSHOWN)
            std::snprintf(lost, sizeof lost,
                          ", but %s returns behind a call of %s that the script files do not hold where the save "
                          "places it, so the story ends at that return",
                          nameOf(file), calledName ? calledName : "it");
        else if (fates[h] == RETURN_UNSURE)
            std::snprintf(lost, sizeof lost,
                          ", but %s returns into a script file that the save's numbers no longer tell apart from "
                          "another, so the story ends at that return",
                          nameOf(file));
        else
            std::snprintf(lost, sizeof lost, ", but %s returns into %s, so the story ends at that return",
                          nameOf(file), why);
    }
    for (uint32_t i = 0; i < labels; ++i) decide(i);

    // A position not placed names a member no container of fewer members
    // holds, or lies past its file's end: a run from it ends at once, no
    // line of the backlog reads from another place, and no jump back takes it.
    const int32_t nowhere = GSL_ScriptMemberName(kMembers - 1) ? 0 : int32_t(kMembers - 1);
    auto map = [&](uint32_t& position, int kind) {
        uint32_t placed = 0;
        if (recorded ? Place(position, &placed) : Stands(g_fileNow[MemberOf(position)], OffsetOf(position), kind)) {
            position = recorded ? placed : GSL_ScriptPosition(g_fileNow[MemberOf(position)], OffsetOf(position));
            return;
        }
        const RecordFile* f = FileOf(MemberOf(position));
        position = GSL_ScriptPosition(f && f->now >= 0 ? f->now : nowhere, 0xFFFFFu);
    };
    for (uint32_t i = 0; i < labels; ++i) {
        const bool dropped = int32_t(i) <= ends && MemberOf(savedPos[i]) == file;
        map(g.labelPos[i], 1);
        // A return point not placed is dropped: its return ends the story.
        g.labelReturn[i] = Placed(fates[i]) && !dropped ? returns[i] : 0;
    }
    for (uint32_t j = 0; j < lines; ++j) map(g.readLinePos[j], 0);
    g.labelPos[labels - 1] = GSL_ScriptPosition(now, restart);
    g.readLinePos[lines] = GSL_ScriptPosition(now, start);
    g.startOffset = start;
    g.restartOffset = restart;
    std::strncat(other, lost, sizeof other - std::strlen(other) - 1);
    Tell(name, text, size, restart, lineKept, labelKept, savedLabel, recorded, other);
}
