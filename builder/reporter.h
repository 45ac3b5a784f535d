// The builder's voice: every message of a build is formatted here and handed
// to the progress listener; the builder never prints itself.
#pragma once

#include <cstdarg>
#include <string>

#include "builder/progress_listener.h"
#include "platform/support_defs.h"
#include "udf/addresses.h"

class Reporter {
public:
	explicit Reporter(const ProgressListener& listener);

	const ProgressListener& Listener() const { return fListener; }

	// Whether an update of this level would be shown: lines nobody sees are
	// not formatted.
	bool Wants(VerbosityLevel level) const { return fListener.WantsUpdate(level); }

	// Messages are formatted whole; one longer than kMessageLimit bytes is
	// shortened as shortened_message does, never cut.
	void Error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
	void Warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
	void Update(VerbosityLevel level, const char* format, ...) const
		__attribute__((format(printf, 3, 4)));

	// An error with a status: "<what>: 0x%lx, `<text>'", or with the path of
	// what failed, "<what> `<path>': 0x%lx, `<text>'". Nothing for the status
	// of a caught interruption (see platform/interruption.h).
	void StatusError(const char* what, const char* path, status_t status) const;

	// The pair of lines around a reservation: "udf: Reserving space for
	// <what>" at the given level before it, and where it landed at
	// VERBOSITY_HIGH after it, as an image extent or as a partition address
	// with its image extent.
	void Reserving(VerbosityLevel level, const char* what) const;
	void Placed(const Udf::extent_address& extent) const;
	void Placed(const Udf::long_address& address, const Udf::extent_address& extent) const;

private:
	enum message_kind { MESSAGE_ERROR, MESSAGE_WARNING, MESSAGE_UPDATE };
	void _Send(message_kind kind, VerbosityLevel level, const char* format,
		va_list arguments) const;

	const ProgressListener& fListener;
};

// The length a message is held to: a line a log keeps and a reader takes in.
constexpr size_t kMessageLimit = 1024;

// message itself when it takes at most limit bytes. A longer one has the
// longest of the texts it quotes (`...') shortened in their middle, the cut
// marked by "…" (U+2026) and never inside a UTF-8 sequence, until it fits:
// the words around them, and the short quoted texts such as the text of a
// status (none is shortened below kMinimumQuoted bytes), stay whole. A
// message that still does not fit then is left longer than limit.
std::string shortened_message(const std::string& message, size_t limit);

// What a quoted text keeps at least when a message is shortened: more than
// any status text takes.
constexpr size_t kMinimumQuoted = 64;
