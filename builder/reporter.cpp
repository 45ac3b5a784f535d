#include "builder/reporter.h"

#include <cstdio>

#include "platform/interruption.h"

namespace {

constexpr size_t kMessageBufferSize = 1024;

}	// namespace

Reporter::Reporter(const ProgressListener& listener)
	:
	fListener(listener)
{
}

void
Reporter::_Send(message_kind kind, VerbosityLevel level, const char* format,
	va_list arguments) const
{
	if (format == nullptr)
		return;
	char buffer[kMessageBufferSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	vsnprintf(buffer, sizeof(buffer), format, arguments);
#pragma GCC diagnostic pop
	switch (kind) {
		case MESSAGE_ERROR:
			fListener.OnError(buffer);
			break;
		case MESSAGE_WARNING:
			fListener.OnWarning(buffer);
			break;
		case MESSAGE_UPDATE:
			fListener.OnUpdate(level, buffer);
			break;
	}
}

void
Reporter::Error(const char* format, ...) const
{
	va_list arguments;
	va_start(arguments, format);
	_Send(MESSAGE_ERROR, VERBOSITY_NONE, format, arguments);
	va_end(arguments);
}

void
Reporter::Warning(const char* format, ...) const
{
	va_list arguments;
	va_start(arguments, format);
	_Send(MESSAGE_WARNING, VERBOSITY_NONE, format, arguments);
	va_end(arguments);
}

void
Reporter::Update(VerbosityLevel level, const char* format, ...) const
{
	if (!Wants(level))
		return;
	va_list arguments;
	va_start(arguments, format);
	_Send(MESSAGE_UPDATE, level, format, arguments);
	va_end(arguments);
}

void
Reporter::StatusError(const char* what, const char* path, status_t status) const
{
	// A step cut short by an interruption failed for no reason of its own;
	// the interruption is reported once, by the caller of the build.
	if (is_interruption(status))
		return;
	if (path != nullptr) {
		Error("%s `%s': 0x%lx, `%s'", what, path, status_hex(status), status_text(status));
	} else
		Error("%s: 0x%lx, `%s'", what, status_hex(status), status_text(status));
}

void
Reporter::Reserving(VerbosityLevel level, const char* what) const
{
	Update(level, "udf: Reserving space for %s", what);
}

void
Reporter::Placed(const Udf::extent_address& extent) const
{
	Update(VERBOSITY_HIGH, "udf: (location: %ld, length: %ld)", long(extent.location()),
		long(extent.length()));
}

void
Reporter::Placed(const Udf::long_address& address, const Udf::extent_address& extent) const
{
	Update(VERBOSITY_HIGH, "udf: (partition: %d, location: %ld, length: %ld) "
		"=> (location: %ld, length: %ld)", int(address.partition()), long(address.block()),
		long(address.length()), long(extent.location()), long(extent.length()));
}
