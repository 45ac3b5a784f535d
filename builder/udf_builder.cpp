// TEMPORARY stub: replaced by the real builder.
#include "builder/udf_builder.h"

UdfBuilder::UdfBuilder(const char*, uint32, bool, const char*, uint16, bool,
	const char*, const char*, const ProgressListener& listener, bool)
	:
	fInitStatus(B_NO_INIT),
	fListener(listener)
{
	fListener.OnError("builder not implemented yet");
}

UdfBuilder::~UdfBuilder()
{
}

status_t
UdfBuilder::InitCheck() const
{
	return fInitStatus;
}

status_t
UdfBuilder::Build()
{
	return fInitStatus;
}
