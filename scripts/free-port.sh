#!/usr/bin/env bash
# Prints a TCP port that this process could bind on every address, for the
# scripts that start a server on it. The port lies below the range the kernel
# hands out to outgoing connections and to port 0
# (/proc/sys/net/ipv4/ip_local_port_range), so no client can hold it by the
# time the server binds it; within that room the start is random, so that
# scripts running side by side seldom pick the same one. The bind is the test
# (a connect would miss a port bound but not listening, or held by a closing
# connection).
set -euo pipefail
exec perl -MIO::Socket::INET -e '
  my ($low) = (-r "/proc/sys/net/ipv4/ip_local_port_range")
    ? split(" ", do { local (@ARGV, $/) = "/proc/sys/net/ipv4/ip_local_port_range"; <> })
    : (32768);
  my $high = $low - 1;
  my $from = $high - 12000 < 1024 ? 1024 : $high - 12000;
  die "free-port: no room below the ephemeral range $low\n" if $high < $from;
  my $span = $high - $from + 1;
  my $start = int(rand($span));
  for my $i (0 .. $span - 1) {
    my $port = $from + ($start + $i) % $span;
    my $s = IO::Socket::INET->new(LocalAddr => "0.0.0.0", LocalPort => $port,
                                  Proto => "tcp", ReuseAddr => 0) or next;
    close $s;
    print "$port\n";
    exit 0;
  }
  die "free-port: no free port in $from-$high\n";
'
