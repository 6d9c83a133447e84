#!/usr/bin/perl
# Writes case_fold_table.h, the case folding of the DOS view, from the Unicode data that
# comes with Perl: every code point's simple case folding (CaseFolding.txt, statuses C
# and S), as runs of code points that fold by the same offset.
#   perl src/dos/case_fold_table.pl > src/dos/case_fold_table.h
use strict;
use warnings;
use Unicode::UCD qw(prop_invmap);

my ($starts, $maps, $format) = prop_invmap('Simple_Case_Folding');
die "unexpected format $format\n" unless $format eq 'a';
my %fold;
for my $i (0 .. $#$starts - 1) {
  next if $maps->[$i] eq '0';
  for my $c ($starts->[$i] .. $starts->[$i + 1] - 1) {
    $fold{$c} = $maps->[$i] + ($c - $starts->[$i]);
  }
}

# A run takes the code points first, first + step, ... last, which all fold by one
# offset; the code points between them fold to themselves.
my @cps = sort { $a <=> $b } keys %fold;
my @runs;
for (my $i = 0; $i < @cps;) {
  my $delta = $fold{$cps[$i]} - $cps[$i];
  my %end;
  for my $step (1, 2) {
    my $j = $i;
    $j++ while $j + 1 < @cps && $cps[$j + 1] == $cps[$j] + $step
      && $fold{$cps[$j + 1]} - $cps[$j + 1] == $delta;
    $end{$step} = $j;
  }
  my $step = $end{2} > $end{1} ? 2 : 1;
  push @runs, [$cps[$i], $cps[$end{$step}], $delta, $step];
  $i = $end{$step} + 1;
}
for my $run (@runs) {
  my ($first, $last, $delta, $step) = @$run;
  for my $c ($first .. $last) {
    my $want = $fold{$c} // $c;
    my $got = ($c - $first) % $step == 0 ? $c + $delta : $c;
    die sprintf("run at U+%04X is wrong for U+%04X\n", $first, $c) unless $got == $want;
  }
}

my $version = Unicode::UCD::UnicodeVersion();
print <<"END";
// Made by case_fold_table.pl from Unicode $version: the simple case folding of every code
// point (CaseFolding.txt, statuses C and S). A run folds first, first + step, ... up to
// last by adding delta; the code points between them, and those in no run, fold to
// themselves.
#pragma once

#include <cstdint>

struct FoldRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t step;
};

// clang-format off
inline constexpr FoldRun kFoldRuns[] = {
END
for my $run (@runs) {
  printf "    {0x%04X, 0x%04X, %d, %d},\n", @$run;
}
print "};\n// clang-format on\n";
