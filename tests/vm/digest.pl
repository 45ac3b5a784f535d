# The digest of digest.c, computed on the host with Digest::SHA, on its own:
# reads NUL-terminated paths on stdin and prints one line per file, the
# 64 hex digits alone, in the order given.
#   perl digest.pl < PATHS
# The SHA-256 of the file's size (8 bytes, least significant first) and of
# one 32-byte entry per MiB of the file: the SHA-256 of the piece, or 32 zero
# bytes for a piece whose bytes are all zero.
use strict;
use warnings;
use Digest::SHA qw(sha256);

local $/ = "\0";
my $zero = "\0" x 32;
while (defined(my $path = <STDIN>)) {
	chomp $path;
	open(my $fh, "<:raw", $path) or die "$path: $!\n";
	my $whole = Digest::SHA->new(256);
	$whole->add(pack("Q<", (-s $fh) || 0));
	while (1) {
		my $n = read($fh, my $piece, 1 << 20);
		die "$path: $!\n" unless defined $n;
		last if $n == 0;
		$whole->add($piece =~ /[^\0]/ ? sha256($piece) : $zero);
	}
	close($fh);
	print $whole->hexdigest, "\n";
}
