// SPDX-License-Identifier: MIT
// The events of a run for scripts and services (--json): one JSON object a line, each with
// its name ("event") and the wall-clock time ("time", RFC 3339 in UTC). The names and fields
// are the same in every language; reasons are the program's own texts, untranslated.
#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace JsonEvents {
// What a script needs to follow a run: the source is open, a picture's header came, its file
// was saved or not, bytes bring no picture, the device went away or came back, the run ended.
inline constexpr char Opened[] = "opened";
inline constexpr char Started[] = "started";
inline constexpr char Saved[] = "saved";
inline constexpr char NotSaved[] = "not-saved";
inline constexpr char Lost[] = "lost";
inline constexpr char Back[] = "back";
// Bytes came for a few seconds, or a whole recording, and no picture started in them.
inline constexpr char NoPicture[] = "no-picture";
inline constexpr char Ended[] = "ended";

// The event's line, without the line end; `fields` gets the name and the time added.
[[nodiscard]] QByteArray line(const char *event, QJsonObject fields = {});
} // namespace JsonEvents
