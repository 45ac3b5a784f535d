#!/usr/bin/python3
# Lists one tree of an ISO 9660 image as pycdlib reads it, in the form of the
# end-to-end checks' listings, sorted as LC_ALL=C sorts:
#   d - - /path                (directories)
#   f SIZE CKSUM /path         (files; CKSUM as cksum(1) gives it, "-" for
#                              a file larger than --digest-limit bytes)
#   pycdlib_list.py IMAGE rr|joliet [--digest-limit BYTES] [--modes FILE]
#                   [--links FILE]
# Symbolic links (Rock Ridge only) are no lines of it: with --links, FILE
# gets "/path TARGET" for each. With --modes, FILE gets "MODE LINKS /path"
# for each entry of the Rock Ridge tree but the root, the mode in octal, as
# PX records them.
import argparse
import sys

import pycdlib


def crc_table():
	table = []
	for byte in range(256):
		crc = byte << 24
		for _ in range(8):
			crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
		table.append(crc & 0xFFFFFFFF)
	return table


TABLE = crc_table()


class Cksum:
	"""cksum(1): CRC-32 (0x04C11DB7, not reflected) of the bytes and then of
	the length, least significant byte first, complemented."""

	def __init__(self):
		self.crc = 0
		self.length = 0

	def update(self, data):
		crc = self.crc
		for byte in data:
			crc = ((crc << 8) & 0xFFFFFFFF) ^ TABLE[(crc >> 24) ^ byte]
		self.crc = crc
		self.length += len(data)

	def value(self):
		crc = self.crc
		length = self.length
		while length:
			crc = ((crc << 8) & 0xFFFFFFFF) ^ TABLE[(crc >> 24) ^ (length & 0xFF)]
			length >>= 8
		return ~crc & 0xFFFFFFFF


class IsoOnly(pycdlib.PyCdlib):
	"""pycdlib 1.12 refuses the UDF side of a bridge image: it wants the file
	set descriptor's sequence to end with a terminating descriptor. It has no
	option to leave UDF out; the trees read here are the ISO 9660 ones, so its
	UDF parser is put out of the way."""

	def _parse_udf_descriptors(self):
		self._has_udf = False

	def _walk_udf_directories(self, *arguments):
		pass


def digest(iso, key, path, size, limit):
	if size > limit:
		return '-'
	check = Cksum()
	with iso.open_file_from_iso(**{key: path}) as data:
		while True:
			chunk = data.read(1 << 20)
			if not chunk:
				break
			check.update(chunk)
	return str(check.value())


def main():
	parser = argparse.ArgumentParser()
	parser.add_argument('image')
	parser.add_argument('tree', choices=('rr', 'joliet'))
	parser.add_argument('--digest-limit', type=int, default=1 << 26)
	parser.add_argument('--modes')
	parser.add_argument('--links')
	args = parser.parse_args()

	iso = IsoOnly()
	iso.open(args.image)
	key = 'rr_path' if args.tree == 'rr' else 'joliet_path'
	lines = []
	modes = []
	links = []
	for directory, subdirectories, files in iso.walk(**{key: '/'}):
		base = directory.rstrip('/')
		lines.append('d - - ' + (directory if directory else '/'))
		# The directory itself, then its files.
		for name in [None] + list(files):
			path = base + '/' + name if name is not None else (directory or '/')
			record = iso.get_record(**{key: path})
			if args.tree == 'rr' and record.rock_ridge is not None and path != '/':
				modes.append('%o %d %s' % (record.rock_ridge.get_file_mode(),
					record.rock_ridge.dr_entries.px_record.posix_file_links, path))
			if name is None:
				continue
			if args.tree == 'rr' and record.rock_ridge is not None \
					and record.rock_ridge.is_symlink():
				links.append('%s %s' % (path, record.rock_ridge.symlink_path().decode(
					'utf-8', 'surrogateescape')))
				continue
			size = record.get_data_length()
			lines.append('f %d %s %s' % (size, digest(iso, key, path, size, args.digest_limit),
				path))
	iso.close()
	out = sys.stdout.buffer
	for line in sorted(lines, key=lambda text: text.encode('utf-8', 'surrogateescape')):
		out.write(line.encode('utf-8', 'surrogateescape') + b'\n')
	for name, entries in ((args.modes, modes), (args.links, links)):
		if not name:
			continue
		with open(name, 'wb') as listing:
			for line in sorted(set(entries),
					key=lambda text: text.encode('utf-8', 'surrogateescape')):
				listing.write(line.encode('utf-8', 'surrogateescape') + b'\n')


if __name__ == '__main__':
	main()
