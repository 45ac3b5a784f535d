#include "builder/iso9660/rock_ridge_entries.h"

#include <sys/stat.h>

#include <algorithm>

#include "iso9660/rock_ridge.h"

using namespace Iso9660::RockRidge;

namespace {

// Modification, access and attribute time, as the UDF side records them,
// in the short form of 7 bytes each.
constexpr uint8 kTimeFlags = kTimeModify | kTimeAccess | kTimeAttributes;
constexpr uint32 kTfLength = tf_entry::kFixedSize + 3 * sizeof(Iso9660::directory_date);
// The most bytes of text one NM or one SL entry holds.
constexpr uint32 kMaxNameChunk = kMaxEntryLength - nm_entry::kFixedSize;
constexpr uint32 kMaxComponentArea = kMaxEntryLength - sl_entry::kFixedSize;

bool
is_device(uint32 mode)
{
	return S_ISCHR(mode) || S_ISBLK(mode);
}

template<typename T>
void
append_entry(std::string& entries, const T& entry)
{
	entries.append(reinterpret_cast<const char*>(&entry), sizeof(entry));
}

// One component record of a link target: its flags and its text.
struct component {
	uint8 flags;
	std::string_view text;
};

// Calls emit for each component record of target, each named component
// in pieces that fit an SL entry: a piece that the next one continues has
// kFlagContinue.
template<typename Emit>
void
each_component(std::string_view target, Emit emit)
{
	size_t start = 0;
	if (!target.empty() && target[0] == '/') {
		emit(component{kFlagRoot, {}});
		start = 1;
	}
	while (start < target.size()) {
		size_t end = target.find('/', start);
		if (end == std::string_view::npos)
			end = target.size();
		const std::string_view name = target.substr(start, end - start);
		if (name == ".")
			emit(component{kFlagCurrent, {}});
		else if (name == "..")
			emit(component{kFlagParent, {}});
		else
			emit(component{0, name});
		start = end + 1;
	}
}

// Lays target's component records into SL entries of at most 255 bytes;
// with entries null it only counts. Each entry that the next continues has
// kFlagContinue, and a component cut at an entry's end has it on the piece
// before the cut.
uint32
lay_symlink(std::string_view target, std::string* entries)
{
	uint32 total = 0;
	std::string area;
	auto flush = [&](bool more) {
		total += sl_entry::kFixedSize + uint32(area.size());
		if (entries != nullptr) {
			sl_entry sl;
			sl.header.set("SL", sl_entry::kFixedSize + area.size());
			sl.flags = more ? kFlagContinue : 0;
			append_entry(*entries, sl);
			entries->append(area);
		}
		area.clear();
	};
	each_component(target, [&](const component& part) {
		std::string_view text = part.text;
		do {
			if (area.size() + sl_component_record::kFixedSize + (text.empty() ? 0 : 1)
					> kMaxComponentArea)
				flush(true);
			const size_t room = kMaxComponentArea - area.size() - sl_component_record::kFixedSize;
			const size_t piece = std::min(text.size(), room);
			const bool cut = piece < text.size();
			area.push_back(char(part.flags | (cut ? kFlagContinue : 0)));
			area.push_back(char(piece));
			area.append(text.substr(0, piece));
			text.remove_prefix(piece);
		} while (!text.empty());
	});
	flush(false);
	return total;
}

}	// namespace

uint32
rr_fixed_length(bool rootSelf, bool device)
{
	return (rootSelf ? sizeof(sp_entry) + kRripErLength : 0) + sizeof(px_entry) + kTfLength
		+ (device ? sizeof(pn_entry) : 0);
}

uint32
rr_name_length(std::string_view name)
{
	const uint32 chunks = uint32((name.size() + kMaxNameChunk - 1) / kMaxNameChunk);
	return uint32(name.size()) + chunks * nm_entry::kFixedSize;
}

uint32
rr_symlink_length(std::string_view target)
{
	return target.empty() ? 0 : lay_symlink(target, nullptr);
}

void
append_rr_entries(std::string& entries, const rr_attributes& attributes, bool rootSelf,
	std::string_view name, std::string_view target, const rr_relocation& relocation)
{
	if (rootSelf) {
		sp_entry sp;
		sp.set();
		append_entry(entries, sp);
	}

	px_entry px;
	px.set(attributes.mode, attributes.links, attributes.uid, attributes.gid,
		attributes.serial);
	append_entry(entries, px);

	tf_entry tf;
	tf.header.set("TF", kTfLength);
	tf.flags = kTimeFlags;
	append_entry(entries, tf);
	for (const Iso9660::directory_date* date : {&attributes.modification, &attributes.access,
			&attributes.attributes})
		append_entry(entries, *date);

	if (is_device(attributes.mode)) {
		pn_entry pn;
		pn.set(attributes.device_high, attributes.device_low);
		append_entry(entries, pn);
	}

	if (!target.empty())
		lay_symlink(target, &entries);

	if (relocation.has_child_link) {
		cl_entry cl;
		cl.set("CL", relocation.child_link);
		append_entry(entries, cl);
	}
	if (relocation.has_parent_link) {
		pl_entry pl;
		pl.set("PL", relocation.parent_link);
		append_entry(entries, pl);
	}
	if (relocation.relocated) {
		re_entry re;
		re.set();
		append_entry(entries, re);
	}

	// A name longer than one entry holds goes on in the next (4.1.4).
	while (!name.empty()) {
		const size_t chunk = std::min<size_t>(name.size(), kMaxNameChunk);
		nm_entry nm;
		nm.header.set("NM", nm_entry::kFixedSize + chunk);
		nm.flags = chunk < name.size() ? kFlagContinue : 0;
		append_entry(entries, nm);
		entries.append(name.substr(0, chunk));
		name.remove_prefix(chunk);
	}

	if (rootSelf) {
		er_entry er;
		er.header.set("ER", kRripErLength);
		er.len_id = uint8(sizeof(kRripIdentifier) - 1);
		er.len_des = uint8(sizeof(kRripDescriptor) - 1);
		er.len_src = uint8(sizeof(kRripSource) - 1);
		er.ext_ver = kRripExtensionVersion;
		append_entry(entries, er);
		entries.append(kRripIdentifier);
		entries.append(kRripDescriptor);
		entries.append(kRripSource);
	}
}
