use strict; use warnings; use Digest::SHA qw(sha256);
local $/ = "\0";
while (defined(my $path = <STDIN>)) {
	chomp $path;
	open(my $fh, "<:raw", $path) or die "$path: $!";
	my $whole = Digest::SHA->new(256);
	$whole->add(pack("Q<", -s $fh));
	my $zero = "\0" x 32;
	while (1) {
		my $n = read($fh, my $piece, 1 << 20);
		die "$path: $!" unless defined $n;
		last if $n == 0;
		$whole->add($piece =~ /[^\0]/ ? sha256($piece) : $zero);
	}
	print $whole->hexdigest, "\n";
}
