// The System Use entries of the ISO 9660 side's primary tree: the System Use
// Sharing Protocol's entries (IEEE P1281: SP, CE, ER) and the Rock Ridge
// Interchange Protocol's (IEEE P1282: PX, PN, SL, NM, CL, PL, RE, TF), in
// their exact on-disk layout. Each entry starts with the four-byte header;
// the variable parts (names, link components, texts) follow the fixed part.
//
// The version recorded: the extension reference names RRIP 1.10
// ("RRIP_1991A") while PX carries the file serial number of RRIP 1.12 (44
// bytes). That is what most images carry, and every reader here reads it:
// readers that know only 1.10 take the first 36 bytes and skip the rest by
// the entry's length, and 1.12 readers take the serial number; the 1.12
// identifier "IEEE_P1282" is not known to all of them.
#pragma once

#include <cstddef>
#include <cstring>

#include "iso9660/fields.h"
#include "platform/support_defs.h"

namespace Iso9660 {
namespace RockRidge {

// Every entry's version field (P1281 4.1, P1282 4.1).
constexpr uint8 kEntryVersion = 1;
// An entry's length is one byte: the header and its data (P1281 4.1.2).
constexpr uint32 kMaxEntryLength = 255;

/* System Use Entry header (IEEE P1281 4.1) */
struct entry_header {
	char signature[2];
	uint8 length;			// LEN_SUE: the whole entry, header included
	uint8 version;

	void set(const char* sig, uint32 entryLength)
	{
		signature[0] = sig[0];
		signature[1] = sig[1];
		length = uint8(entryLength);
		version = kEntryVersion;
	}
} __attribute__((packed));

static_assert(sizeof(entry_header) == 4);
static_assert(offsetof(entry_header, length) == 2);
static_assert(offsetof(entry_header, version) == 3);

/* SP, the SUSP indicator (IEEE P1281 5.3): the first entry of the root's
   "." record */
struct sp_entry {
	entry_header header;
	uint8 check_bytes[2];	// 0xBE 0xEF
	uint8 len_skp;			// bytes skipped in every system use field

	void set()
	{
		header.set("SP", sizeof(*this));
		check_bytes[0] = 0xBE;
		check_bytes[1] = 0xEF;
		len_skp = 0;
	}
} __attribute__((packed));

static_assert(sizeof(sp_entry) == 7);
static_assert(offsetof(sp_entry, check_bytes) == 4);
static_assert(offsetof(sp_entry, len_skp) == 6);

/* CE, Continuation Area (IEEE P1281 5.1): where the entries of a system use
   field go on */
struct ce_entry {
	entry_header header;
	both32 block_location;
	both32 offset;			// bytes into that block
	both32 length_of_continuation_area;

	void set(uint32 block, uint32 byteOffset, uint32 length)
	{
		header.set("CE", sizeof(*this));
		block_location = block;
		offset = byteOffset;
		length_of_continuation_area = length;
	}
} __attribute__((packed));

static_assert(sizeof(ce_entry) == 28);
static_assert(offsetof(ce_entry, block_location) == 4);
static_assert(offsetof(ce_entry, offset) == 12);
static_assert(offsetof(ce_entry, length_of_continuation_area) == 20);

/* ER, Extensions Reference (IEEE P1281 5.5): the fixed part; the identifier,
   the descriptor and the source follow it */
struct er_entry {
	static constexpr uint32 kFixedSize = 8;

	entry_header header;
	uint8 len_id;
	uint8 len_des;
	uint8 len_src;
	uint8 ext_ver;

	uint8* ext_id() { return reinterpret_cast<uint8*>(this) + kFixedSize; }
} __attribute__((packed));

static_assert(sizeof(er_entry) == er_entry::kFixedSize);
static_assert(offsetof(er_entry, len_id) == 4);
static_assert(offsetof(er_entry, len_des) == 5);
static_assert(offsetof(er_entry, len_src) == 6);
static_assert(offsetof(er_entry, ext_ver) == 7);

// The extension this side records: RRIP 1.10's identifier and descriptor
// (IEEE P1282 5.1), version 1. The source is free text that readers do not
// check: it names the protocol's document, and whom to ask.
inline constexpr char kRripIdentifier[] = "RRIP_1991A";
inline constexpr char kRripDescriptor[] = "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES "
	"SUPPORT FOR POSIX FILE SYSTEM SEMANTICS";
inline constexpr char kRripSource[] = "THE ROCK RIDGE INTERCHANGE PROTOCOL, IEEE P1282.  "
	"SEE PUBLISHER IDENTIFIER IN PRIMARY VOLUME DESCRIPTOR FOR CONTACT INFORMATION.";
constexpr uint8 kRripExtensionVersion = 1;
constexpr uint32 kRripErLength = er_entry::kFixedSize + sizeof(kRripIdentifier) - 1
	+ sizeof(kRripDescriptor) - 1 + sizeof(kRripSource) - 1;
static_assert(kRripErLength == 230);

/* PX, POSIX file attributes (IEEE P1282 4.1.1), with RRIP 1.12's file
   serial number */
struct px_entry {
	entry_header header;
	both32 file_mode;		// st_mode
	both32 links;			// st_nlink
	both32 user_id;			// st_uid
	both32 group_id;		// st_gid
	both32 serial_number;	// st_ino

	void set(uint32 mode, uint32 linkCount, uint32 uid, uint32 gid, uint32 serial)
	{
		header.set("PX", sizeof(*this));
		file_mode = mode;
		links = linkCount;
		user_id = uid;
		group_id = gid;
		serial_number = serial;
	}
} __attribute__((packed));

static_assert(sizeof(px_entry) == 44);
static_assert(offsetof(px_entry, file_mode) == 4);
static_assert(offsetof(px_entry, links) == 12);
static_assert(offsetof(px_entry, user_id) == 20);
static_assert(offsetof(px_entry, group_id) == 28);
static_assert(offsetof(px_entry, serial_number) == 36);

/* PN, POSIX device number (IEEE P1282 4.1.2): the upper and the lower 32
   bits of the device number */
struct pn_entry {
	entry_header header;
	both32 dev_t_high;
	both32 dev_t_low;

	void set(uint32 high, uint32 low)
	{
		header.set("PN", sizeof(*this));
		dev_t_high = high;
		dev_t_low = low;
	}
} __attribute__((packed));

static_assert(sizeof(pn_entry) == 20);
static_assert(offsetof(pn_entry, dev_t_high) == 4);
static_assert(offsetof(pn_entry, dev_t_low) == 12);

// Flags of SL and NM, and of SL's component records: the text goes on in
// the next entry or component record (IEEE P1282 4.1.3, 4.1.3.1, 4.1.4).
constexpr uint8 kFlagContinue = 0x01;
// A component record or a name that stands for "." and "..", and the
// component of the root (4.1.3.1, 4.1.4).
constexpr uint8 kFlagCurrent = 0x02;
constexpr uint8 kFlagParent = 0x04;
constexpr uint8 kFlagRoot = 0x08;

/* SL, symbolic link (IEEE P1282 4.1.3): the fixed part; component records
   follow it */
struct sl_entry {
	static constexpr uint32 kFixedSize = 5;

	entry_header header;
	uint8 flags;

	uint8* component_area() { return reinterpret_cast<uint8*>(this) + kFixedSize; }
} __attribute__((packed));

static_assert(sizeof(sl_entry) == sl_entry::kFixedSize);
static_assert(offsetof(sl_entry, flags) == 4);

/* Component Record of SL (IEEE P1282 4.1.3.1): the fixed part; the
   component's bytes follow it */
struct sl_component_record {
	static constexpr uint32 kFixedSize = 2;

	uint8 component_flags;
	uint8 component_length;

	uint8* component_content() { return reinterpret_cast<uint8*>(this) + kFixedSize; }
} __attribute__((packed));

static_assert(sizeof(sl_component_record) == sl_component_record::kFixedSize);
static_assert(offsetof(sl_component_record, component_length) == 1);

/* NM, alternate name (IEEE P1282 4.1.4): the fixed part; the name's bytes
   follow it */
struct nm_entry {
	static constexpr uint32 kFixedSize = 5;

	entry_header header;
	uint8 flags;

	uint8* name_content() { return reinterpret_cast<uint8*>(this) + kFixedSize; }
} __attribute__((packed));

static_assert(sizeof(nm_entry) == nm_entry::kFixedSize);
static_assert(offsetof(nm_entry, flags) == 4);

/* CL, child link (IEEE P1282 4.1.5.1): where a relocated directory lies;
   PL, parent link (4.1.5.2): where its parent lies. Same layout */
struct link_entry {
	entry_header header;
	both32 location;	// the directory's first logical block

	void set(const char* sig, uint32 block)
	{
		header.set(sig, sizeof(*this));
		location = block;
	}
} __attribute__((packed));

typedef link_entry cl_entry;
typedef link_entry pl_entry;

static_assert(sizeof(link_entry) == 12);
static_assert(offsetof(link_entry, location) == 4);

/* RE, relocated directory (IEEE P1282 4.1.5.3): the header alone */
struct re_entry {
	entry_header header;

	void set() { header.set("RE", sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(re_entry) == 4);

// Flags of TF: which time stamps follow, in this order, and their form
// (IEEE P1282 4.1.6).
constexpr uint8 kTimeCreation = 0x01;
constexpr uint8 kTimeModify = 0x02;
constexpr uint8 kTimeAccess = 0x04;
constexpr uint8 kTimeAttributes = 0x08;
constexpr uint8 kTimeBackup = 0x10;
constexpr uint8 kTimeExpiration = 0x20;
constexpr uint8 kTimeEffective = 0x40;
constexpr uint8 kTimeLongForm = 0x80;	// 17-byte dates (ECMA-119 8.4.26.1)

/* TF, time stamps (IEEE P1282 4.1.6): the fixed part; one date for each
   flag set follows it, 7 bytes each in the short form (ECMA-119 9.1.5) */
struct tf_entry {
	static constexpr uint32 kFixedSize = 5;

	entry_header header;
	uint8 flags;

	uint8* time_stamps() { return reinterpret_cast<uint8*>(this) + kFixedSize; }
} __attribute__((packed));

static_assert(sizeof(tf_entry) == tf_entry::kFixedSize);
static_assert(offsetof(tf_entry, flags) == 4);

}	// namespace RockRidge
}	// namespace Iso9660
