/*
 * Cuts a link target at its slashes and appends one component per piece, with record_name giving
 * ordinary names their CS0 form. The first piece that cannot be recorded ends the loop and drops
 * what was appended before it, so a caller looks at problem before it takes bytes. For example,
 * `/a/..` becomes a root, a named `a` and a parent component.
 */
#include "builder/udf/symlink_target.h"

#include "builder/udf/recorded_name.h"
#include "udf/path_component.h"

namespace {

void
append_component(std::string& bytes, uint8 type, const uint8* identifier, uint8 length)
{
	Udf::path_component component;
	component.component_type = type;
	component.component_identifier_length = length;
	component.component_file_version_number = 0;
	bytes.append(reinterpret_cast<const char*>(&component), sizeof(component));
	bytes.append(reinterpret_cast<const char*>(identifier), length);
}

}	// namespace

symlink_data
record_symlink_target(std::string_view target)
{
	symlink_data data;
	if (target.empty()) {
		data.problem = symlink_data::EMPTY_TARGET;
		return data;
	}
	size_t start = 0;
	if (target[0] == '/') {
		append_component(data.bytes, Udf::kPathComponentRoot, nullptr, 0);
		start = 1;
		// Without this return the loop would find an empty name behind the lone slash and refuse
		// the target.
		if (target.size() == 1)
			return data;
	}
	// Path components have no empty name: between two slashes, or after a
	// last one, there would be nothing to record.
	for (;;) {
		const size_t slash = target.find('/', start);
		const std::string_view name = target.substr(start,
			slash == std::string_view::npos ? std::string_view::npos : slash - start);
		if (name.empty()) {
			data.problem = symlink_data::EMPTY_COMPONENT;
			break;
		}
		if (name == ".") {
			append_component(data.bytes, Udf::kPathComponentCurrent, nullptr, 0);
		} else if (name == "..") {
			append_component(data.bytes, Udf::kPathComponentParent, nullptr, 0);
		} else {
			// record_name measures with strlen, so the piece is copied to get a terminating null.
			const std::string leaf(name);
			const recorded_name recorded = record_name(leaf.c_str());
			if (recorded.TooLong() || recorded.changed) {
				data.problem = recorded.TooLong() ? symlink_data::COMPONENT_TOO_LONG
					: symlink_data::COMPONENT_CHANGED;
				data.component = leaf;
				data.componentLength = recorded.length;
				break;
			}
			append_component(data.bytes, Udf::kPathComponentNamed, recorded.bytes,
				uint8(recorded.length));
		}
		if (slash == std::string_view::npos)
			return data;
		// After a last slash start equals the target's size, which substr accepts: `a/` finds an
		// empty second name and ends as EMPTY_COMPONENT.
		start = slash + 1;
	}
	data.bytes.clear();
	return data;
}
