// Entity identifiers with their suffixes, character set records (charspec), the
// volume structure descriptor header, and every identifier constant. All are
// constexpr, so the constants are complete before any code runs.
#pragma once

#include <cstddef>

#include "platform/support_defs.h"
#include "udf/fields.h"

namespace Udf {

/* UDF Identifier Suffix (UDF 2.1.5.3) */
struct udf_id_suffix {
	le16 udf_revision;
	uint8 os_class;
	uint8 os_identifier;
	uint8 reserved[4];

	constexpr udf_id_suffix(uint16 udfRevision, uint8 osClass, uint8 osIdentifier)
		:
		udf_revision(),
		os_class(osClass),
		os_identifier(osIdentifier),
		reserved()
	{
		udf_revision = udfRevision;
	}
} __attribute__((packed));

static_assert(sizeof(udf_id_suffix) == 8);
static_assert(offsetof(udf_id_suffix, os_class) == 2);
static_assert(offsetof(udf_id_suffix, os_identifier) == 3);
static_assert(offsetof(udf_id_suffix, reserved) == 4);

/* Implementation Identifier Suffix (UDF 2.1.5.3) */
struct implementation_id_suffix {
	uint8 os_class;
	uint8 os_identifier;
	uint8 implementation_use[6];

	constexpr implementation_id_suffix(uint8 osClass, uint8 osIdentifier)
		:
		os_class(osClass),
		os_identifier(osIdentifier),
		implementation_use()
	{
	}
} __attribute__((packed));

static_assert(sizeof(implementation_id_suffix) == 8);
static_assert(offsetof(implementation_id_suffix, os_identifier) == 1);
static_assert(offsetof(implementation_id_suffix, implementation_use) == 2);

/* Domain Identifier Suffix (UDF 2.1.5.3) */
struct domain_id_suffix {
	le16 udf_revision;
	uint8 domain_flags;
	uint8 reserved[5];

	constexpr domain_id_suffix(uint16 udfRevision, uint8 domainFlags)
		:
		udf_revision(),
		domain_flags(domainFlags),
		reserved()
	{
		udf_revision = udfRevision;
	}
} __attribute__((packed));

static_assert(sizeof(domain_id_suffix) == 8);
static_assert(offsetof(domain_id_suffix, domain_flags) == 2);
static_assert(offsetof(domain_id_suffix, reserved) == 3);

// Domain Flags bit for hard write protection (UDF 2.1.5.3).
constexpr uint8 kDomainFlagHardWriteProtect = 0x01;

/* Entity Identifier (ECMA 167r3 1/7.4) */
struct entity_id {
	static constexpr uint32 kIdentifierLength = 23;
	static constexpr uint32 kSuffixLength = 8;

	uint8 flags;
	char identifier[kIdentifierLength];		// zero padded, no terminator if full
	uint8 identifier_suffix[kSuffixLength];

	// The identifier is cut to 23 bytes; a null suffix gives 8 zero bytes.
	constexpr entity_id(uint8 idFlags = 0, const char* text = nullptr,
			const uint8* suffix = nullptr)
		:
		flags(idFlags),
		identifier(),
		identifier_suffix()
	{
		_SetIdentifier(text);
		if (suffix != nullptr) {
			for (uint32 i = 0; i < kSuffixLength; i++)
				identifier_suffix[i] = suffix[i];
		}
	}

	constexpr entity_id(uint8 idFlags, const char* text,
			const udf_id_suffix& suffix)
		:
		entity_id(idFlags, text)
	{
		identifier_suffix[0] = suffix.udf_revision.bytes[0];
		identifier_suffix[1] = suffix.udf_revision.bytes[1];
		identifier_suffix[2] = suffix.os_class;
		identifier_suffix[3] = suffix.os_identifier;
	}

	constexpr entity_id(uint8 idFlags, const char* text,
			const implementation_id_suffix& suffix)
		:
		entity_id(idFlags, text)
	{
		identifier_suffix[0] = suffix.os_class;
		identifier_suffix[1] = suffix.os_identifier;
		for (uint32 i = 0; i < sizeof(suffix.implementation_use); i++)
			identifier_suffix[2 + i] = suffix.implementation_use[i];
	}

	constexpr entity_id(uint8 idFlags, const char* text,
			const domain_id_suffix& suffix)
		:
		entity_id(idFlags, text)
	{
		identifier_suffix[0] = suffix.udf_revision.bytes[0];
		identifier_suffix[1] = suffix.udf_revision.bytes[1];
		identifier_suffix[2] = suffix.domain_flags;
	}

	// True when both 23-byte Identifier fields are equal.
	bool matches(const entity_id& other) const;

private:
	constexpr void _SetIdentifier(const char* text)
	{
		if (text == nullptr)
			return;
		for (uint32 i = 0; i < kIdentifierLength && text[i] != '\0'; i++)
			identifier[i] = text[i];
	}
} __attribute__((packed));

static_assert(sizeof(entity_id) == 32);
static_assert(offsetof(entity_id, identifier) == 1);
static_assert(offsetof(entity_id, identifier_suffix) == 24);

/* Character Set (charspec, ECMA 167r3 1/7.2.1) */
struct charspec {
	static constexpr uint32 kInfoLength = 63;

	uint8 character_set_type;
	char character_set_info[kInfoLength];	// zero padded

	constexpr charspec(uint8 type = 0, const char* info = nullptr)
		:
		character_set_type(type),
		character_set_info()
	{
		set_character_set_info(info);
	}

	// Zeroes the information, then copies at most 63 bytes of info.
	constexpr void set_character_set_info(const char* info)
	{
		for (uint32 i = 0; i < kInfoLength; i++)
			character_set_info[i] = '\0';
		if (info == nullptr)
			return;
		for (uint32 i = 0; i < kInfoLength && info[i] != '\0'; i++)
			character_set_info[i] = info[i];
	}
} __attribute__((packed));

static_assert(sizeof(charspec) == 64);
static_assert(offsetof(charspec, character_set_info) == 1);

/* Volume Structure Descriptor, first 7 bytes (ECMA 167r3 2/9.1) */
struct volume_structure_descriptor_header {
	static constexpr uint32 kIdLength = 5;

	uint8 type;
	char id[kIdLength];		// no terminator
	uint8 version;

	// Stores the five bytes of a five-character standard identifier; a
	// shorter text is zero padded rather than read past its end.
	constexpr volume_structure_descriptor_header(uint8 structureType,
			const char* standardId, uint8 structureVersion)
		:
		type(structureType),
		id(),
		version(structureVersion)
	{
		for (uint32 i = 0; standardId != nullptr && i < kIdLength
				&& standardId[i] != '\0'; i++)
			id[i] = standardId[i];
	}

	// True when the five identifier bytes equal id, as text of at most five
	// characters.
	bool id_matches(const char* id) const;
} __attribute__((packed));

static_assert(sizeof(volume_structure_descriptor_header) == 7);
static_assert(offsetof(volume_structure_descriptor_header, id) == 1);
static_assert(offsetof(volume_structure_descriptor_header, version) == 6);

// OS Class and OS Identifier of this system (UDF 6.3).
constexpr uint8 kOsClass = 8;
constexpr uint8 kOsIdentifier = 0;

// Domain identifiers (UDF 2.1.5.2), hard write-protected.
inline constexpr entity_id kDomainId102(0, "*OSTA UDF Compliant",
	domain_id_suffix(0x0102, kDomainFlagHardWriteProtect));
inline constexpr entity_id kDomainId150(0, "*OSTA UDF Compliant",
	domain_id_suffix(0x0150, kDomainFlagHardWriteProtect));
inline constexpr entity_id kDomainId201(0, "*OSTA UDF Compliant",
	domain_id_suffix(0x0201, kDomainFlagHardWriteProtect));
inline constexpr entity_id kDomainId250(0, "*OSTA UDF Compliant",
	domain_id_suffix(0x0250, kDomainFlagHardWriteProtect));
inline constexpr entity_id kDomainId260(0, "*OSTA UDF Compliant",
	domain_id_suffix(0x0260, kDomainFlagHardWriteProtect));

// Implementation identifier of the logical volume information (UDF 2.2.7.2).
inline constexpr entity_id kLogicalVolumeInfoId102(0, "*UDF LV Info",
	udf_id_suffix(0x0102, kOsClass, kOsIdentifier));
inline constexpr entity_id kLogicalVolumeInfoId150(0, "*UDF LV Info",
	udf_id_suffix(0x0150, kOsClass, kOsIdentifier));
inline constexpr entity_id kLogicalVolumeInfoId201(0, "*UDF LV Info",
	udf_id_suffix(0x0201, kOsClass, kOsIdentifier));
inline constexpr entity_id kLogicalVolumeInfoId250(0, "*UDF LV Info",
	udf_id_suffix(0x0250, kOsClass, kOsIdentifier));
inline constexpr entity_id kLogicalVolumeInfoId260(0, "*UDF LV Info",
	udf_id_suffix(0x0260, kOsClass, kOsIdentifier));

// The implementation identifier recorded in every descriptor that has one.
inline constexpr entity_id kImplementationId(0, "*Tessaron UDF",
	implementation_id_suffix(kOsClass, kOsIdentifier));

// Partition contents (ECMA 167r3 3/10.5.3): NSR02 for UDF 1.02 and 1.50, NSR03
// above.
inline constexpr entity_id kPartitionContentsId1xx(0, "+NSR02");
inline constexpr entity_id kPartitionContentsId2xx(0, "+NSR03");

// Partition map identifiers (UDF 2.2.8, 2.2.9, 2.2.10); none is written.
inline constexpr entity_id kVirtualPartitionMapId(0, "*UDF Virtual Partition");
inline constexpr entity_id kSparablePartitionMapId(0, "*UDF Sparable Partition");
inline constexpr entity_id kMetadataPartitionMapId(0, "*UDF Metadata Partition");
// The metadata partition map's type identifier, with the revision in its
// UDF identifier suffix (UDF 2.2.10).
inline constexpr entity_id kMetadataPartitionMapId250(0, "*UDF Metadata Partition",
	udf_id_suffix(0x0250, kOsClass, kOsIdentifier));
inline constexpr entity_id kMetadataPartitionMapId260(0, "*UDF Metadata Partition",
	udf_id_suffix(0x0260, kOsClass, kOsIdentifier));

// OSTA Compressed Unicode (UDF 2.1.2).
inline constexpr charspec kCs0CharacterSet(0, "OSTA Compressed Unicode");
// A character set list naming CS0 alone: bit 0 (ECMA 167r3 1/7.2.11, UDF 2.1.2).
constexpr uint32 kCharacterSetListCs0 = 0x00000001;

// Standard identifiers of volume structure descriptors (ECMA 167r3 2/9.1.2,
// 3/9.1.2; ECMA-119; ECMA-168).
inline constexpr char kVSDID_BEA[] = "BEA01";
inline constexpr char kVSDID_TEA[] = "TEA01";
inline constexpr char kVSDID_BOOT[] = "BOOT2";
inline constexpr char kVSDID_ISO[] = "CD001";
inline constexpr char kVSDID_ECMA167_2[] = "NSR02";
inline constexpr char kVSDID_ECMA167_3[] = "NSR03";
inline constexpr char kVSDID_ECMA168[] = "CDW02";

}	// namespace Udf
