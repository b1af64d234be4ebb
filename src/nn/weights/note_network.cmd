# Weights written by:
/usr/bin/python3 tools/train/train.py export --checkpoint /work/train-runs/notes-nb/final/soup18.pt --out src/nn/weights/note_network.weights
# the mean of 18 checkpoints of 11 short runs, every run started from the replaced file and
# trained on its cache with its augmentations and batch-norm statistics (in the commands
# below, src/nn/weights/note_network.weights is the replaced file; --keep writes RUN/stepN.pt
# at every validation):
/usr/bin/python3 tools/train/train.py soup --out /work/train-runs/notes-nb/final/soup18.pt /work/train-runs/notes-nb/bc40/step100.pt /work/train-runs/notes-nb/bc40pw3/step100.pt /work/train-runs/notes-nb/bc60nb50/step100.pt /work/train-runs/notes-nb/bc80/step100.pt /work/train-runs/notes-nb/nb0/step100.pt /work/train-runs/notes-nb/nb0p15/step100.pt /work/train-runs/notes-nb/nb25/step100.pt /work/train-runs/notes-nb/ph50/step100.pt /work/train-runs/notes-nb/ph50lr/step100.pt /work/train-runs/notes-nb/ph50pw2/step100.pt /work/train-runs/notes-nb/mix/step100.pt /work/train-runs/notes-nb/nb25/step250.pt /work/train-runs/notes-nb/nb25/step300.pt /work/train-runs/notes-nb/nb25/step350.pt /work/train-runs/notes-nb/nb25/step400.pt /work/train-runs/notes-nb/nb25/step450.pt /work/train-runs/notes-nb/mix/step150.pt /work/train-runs/notes-nb/mix/step200.pt
# nb0 (step 100 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/nb0 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --neighbour-weight 0 --pos-weight 2 --lr 5e-5 --seed 51 --steps 100
# nb0p15 (step 100 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/nb0p15 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --neighbour-weight 0 --pos-weight 1.5 --lr 5e-5 --seed 54 --steps 100
# nb25 (stopped after step 200, then resumed from its latest.pt by the same command; steps 100, 250, 300, 350, 400, 450 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/nb25 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --neighbour-weight 0.25 --pos-weight 2 --lr 5e-5 --seed 52 --steps 200
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/nb25 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --neighbour-weight 0.25 --pos-weight 2 --lr 5e-5 --seed 52 --steps 250
# bc40 (step 100 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/bc40 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --bass-cut 0.4 --bass-cut-highest 27 --pos-weight 2 --lr 5e-5 --seed 55 --steps 100
# bc80 (step 100 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/bc80 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --bass-cut 0.8 --bass-cut-highest 27 --pos-weight 2 --lr 5e-5 --seed 56 --steps 100
# bc40pw3 (step 100 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/bc40pw3 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --bass-cut 0.4 --bass-cut-highest 27 --partial-weight 3 --pos-weight 2 --lr 5e-5 --seed 57 --steps 100
# bc60nb50 (step 100 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/bc60nb50 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --bass-cut 0.6 --bass-cut-highest 27 --neighbour-weight 0.5 --pos-weight 2 --lr 5e-5 --seed 58 --steps 100
# ph50 (step 100 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/ph50 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --bass-cut 0.5 --pos-weight 2 --lr 5e-5 --seed 61 --steps 100
# ph50lr (step 100 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/ph50lr --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --bass-cut 0.5 --pos-weight 2 --lr 1e-4 --seed 62 --steps 100
# ph50pw2 (step 100 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/ph50pw2 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --bass-cut 0.5 --partial-weight 2 --pos-weight 2 --lr 5e-5 --seed 63 --steps 100
# mix (steps 100, 150, 200 taken):
/usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes-nb/mix --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --freeze-batch-norm --threads 3 --keep --neighbour-weight 0.25 --pos-weight 1.5 --bass-cut 0.3 --partial-weight 1.5 --lr 5e-5 --seed 64 --steps 200
# --bass-cut-highest 27 gives bc40, bc80, bc40pw3 and bc60nb50 the corners they heard (C1 to C3);
# ph50, ph50lr, ph50pw2 and mix heard the default (C1 to C4).
# training data (from the repository root): the cache of the replaced file, grown to 4800 tracks
# of 40 s (53.3 h): the 600 older pieces, the same pieces played from the samples of keys 1 to 4
# semitones away (950000:951200) and 5 to 12 away (975000:978000), and the same 12 held-out tracks:
/usr/bin/python3 tools/train/train.py data --cache /work/data/notes-resample-far --train-seeds 0:600,950000:951200,975000:978000 --held-out-seeds 1000000:1000012 --duration 40 --features-tool build/tools/features/ivorycanvas-features --processes 7
# held-out onset F1 0.9297 (P 0.974, R 0.890; replaced weights 0.9299, P 0.977, R 0.887); recall
#   below C3 0.832, C3 to C6 0.908, above C6 0.890, velocity < 50 0.766, 50-90 0.935, > 90 0.981,
#   in chords of 3+ 0.856 (replaced: 0.823, 0.907, 0.886, 0.767, 0.929, 0.978, 0.855); the same
#   tracks through a cut below 155 Hz (4th order, as a phone hears them) 0.921 (replaced 0.912)
# bench/transcription_quality (10 clips of 30 s through timidity's freepats piano, unheard by training):
#   ours P 0.921 R 0.910 F1 0.915 (replaced weights: P 0.921 R 0.906 F1 0.914); recall below C3
#   0.856, C3 to C6 0.925, above C6 0.960, velocity < 50 0.857, 50-90 0.931, > 90 0.951, in
#   chords of 3+ 0.850 (replaced: 0.843, 0.925, 0.954, 0.854, 0.924, 0.949, 0.853)
#   with --clips 20: P 0.879 R 0.893 F1 0.886 (replaced: P 0.878 R 0.886 F1 0.882)
# Short of the issue's targets (bench F1 0.94, recall 0.93): see tools/train/README.md for what
# would raise the figures.
#
# The weight file this one replaced was made by:
#   # Weights written by:
#   /usr/bin/python3 tools/train/train.py export --checkpoint /work/train-runs/notes/cand24/r26s200-r27s250-0.15.pt --out src/nn/weights/note_network.weights
#   # from 0.85 of run26 at step 200 and 0.15 of run27 at step 250 (in the commands below,
#   # src/nn/weights/note_network.weights is the replaced file; stepN.pt is the run's latest.pt copied
#   # when it held step N; run27 went on from run26's step 200, its latest.pt a copy of it, with a
#   # higher onset weight):
#   /usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes/run26 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --lr 5e-5 --threads 3 --pos-weight 2 --seed 26 --freeze-batch-norm
#   cp /work/train-runs/notes/run26/step200.pt /work/train-runs/notes/run27/latest.pt
#   /usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes/run27 --cache /work/data/notes-resample-far --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.3 --two-octave-partials --stretched-partials 0.6 --lr 5e-5 --threads 3 --pos-weight 3 --seed 27 --freeze-batch-norm
#   /usr/bin/python3 tools/train/train.py blend --first /work/train-runs/notes/run26/step200.pt --second /work/train-runs/notes/run27/step250.pt --share 0.15 --out /work/train-runs/notes/cand24/r26s200-r27s250-0.15.pt
#   # run26 step 200 alone: held-out F1 0.9292, bench P 0.928 R 0.905 F1 0.917; run27 step 250 alone:
#   # held-out F1 0.9309, bench P 0.879 R 0.922 F1 0.900
#   # training data (from the repository root): the 600 older pieces of the replaced file's cache
#   # (tracks 0-599), the same pieces played from the samples of keys 1 to 4 semitones away
#   # (950000:951200, pieces 0-1199) and 5 to 12 away (975000:976200), 3000 tracks of 40 s (33.3 h),
#   # and the same 12 held-out tracks:
#   /usr/bin/python3 tools/train/train.py data --cache /work/data/notes-resample-far --train-seeds 0:600,950000:951200,975000:976200 --held-out-seeds 1000000:1000012 --duration 40 --features-tool build/tools/features/ivorycanvas-features --processes 7
#   # held-out onset F1 0.9299 (P 0.977, R 0.887; replaced weights 0.9294, P 0.976, R 0.887); recall
#   #   below C3 0.823, C3 to C6 0.907, above C6 0.886, velocity < 50 0.767, 50-90 0.929, > 90 0.978,
#   #   in chords of 3+ 0.855 (replaced: 0.818, 0.908, 0.895, 0.766, 0.930, 0.978, 0.856)
#   # bench/transcription_quality (10 clips of 30 s through timidity's freepats piano, unheard by training):
#   #   ours P 0.921 R 0.906 F1 0.914 (replaced weights: P 0.920 R 0.905 F1 0.912); recall below C3
#   #   0.843, C3 to C6 0.925, above C6 0.954, velocity < 50 0.854, 50-90 0.924, > 90 0.949, in
#   #   chords of 3+ 0.853 (replaced: 0.822, 0.929, 0.960, 0.848, 0.925, 0.949, 0.852)
#   #   with --clips 20: P 0.878 R 0.886 F1 0.882 (replaced: P 0.877 R 0.881 F1 0.879)
#   # Short of the issue's targets (bench F1 0.94, recall 0.93): see tools/train/README.md for what
#   # would raise the figures.
#   #
#   # The weight file this one replaced was made by:
#   #   # Weights written by:
#   #   /usr/bin/python3 tools/train/train.py export --checkpoint /work/train-runs/notes/cand/tri.pt --out src/nn/weights/note_network.weights
#   #   # from one third each of the weights this file replaced and of two short runs started from them
#   #   # (in the commands below, src/nn/weights/note_network.weights is the replaced file; stepN.pt is
#   #   # the run's latest.pt copied when it held step N):
#   #   /usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes/run7 --cache /work/data/notes-old --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.7 --two-octave-partials --level-changes 0.3 --lr 1e-4 --threads 2 --pos-weight 2
#   #   /usr/bin/python3 tools/train/train.py train --run /work/train-runs/notes/run9 --cache /work/data/notes-old --init-weights src/nn/weights/note_network.weights --batch 8 --validate-every 50 --log-every 10 --equalise 0.5 --partials 0.7 --two-octave-partials --lr 5e-5 --threads 1 --pos-weight 2
#   #   /usr/bin/python3 tools/train/train.py blend --first src/nn/weights/note_network.weights --second /work/train-runs/notes/run7/step100.pt --share 0.5 --out /work/train-runs/notes/cand/b-r7s100-05.pt
#   #   /usr/bin/python3 tools/train/train.py blend --first /work/train-runs/notes/cand/b-r7s100-05.pt --second /work/train-runs/notes/run9/step50.pt --share 0.3333 --out /work/train-runs/notes/cand/tri.pt
#   #   # run7 step 100 alone: held-out F1 0.9250; run9 step 50 alone: held-out F1 0.9312
#   #   # training data (from the repository root): the tracks 0-599 of the replaced file's cache, 600
#   #   # tracks of 40 s (6.7 h), and the same 12 held-out tracks:
#   #   /usr/bin/python3 tools/train/train.py data --cache /work/data/notes-old --train-seeds 0:600 --held-out-seeds 1000000:1000012 --duration 40 --features-tool build/tools/features/ivorycanvas-features --processes 3
#   #   # held-out onset F1 0.9294 (P 0.976, R 0.887; replaced weights 0.9288, P 0.983, R 0.880); recall
#   #   #   below C3 0.818, C3 to C6 0.908, above C6 0.895, velocity < 50 0.766, 50-90 0.930, > 90 0.978,
#   #   #   in chords of 3+ 0.856 (replaced: 0.801, 0.905, 0.890, 0.752, 0.928, 0.975, 0.850)
#   #   # bench/transcription_quality (10 clips of 30 s through timidity's freepats piano, unheard by training):
#   #   #   ours P 0.920 R 0.905 F1 0.912 (replaced weights: P 0.923 R 0.895 F1 0.909); recall below C3
#   #   #   0.822, C3 to C6 0.929, above C6 0.960, velocity < 50 0.848, 50-90 0.925, > 90 0.949, in
#   #   #   chords of 3+ 0.852 (replaced: 0.798, 0.926, 0.949, 0.832, 0.918, 0.946, 0.837)
#   #   #   with --clips 20: P 0.877 R 0.881 F1 0.879 (replaced: P 0.885 R 0.870 F1 0.878)
#   #   #
#   #   # The weight file this one replaced was made by:
#   #   #   # Weights written by (the run's latest.pt when it held step 750):
#   #   #   /usr/bin/python3 tools/train/train.py export --checkpoint /work/train-runs/notes/run4/latest.pt --out src/nn/weights/note_network.weights
#   #   #   # from a checkpoint trained by:
#   #   #   # started from the weight file src/nn/weights/note_network.weights
#   #   #   /usr/bin/python3 tools/train/train.py train --cache /work/data/notes --run /work/train-runs/notes/run4 --init-weights src/nn/weights/note_network.weights --batch 8 --threads 5 --validate-every 150 --log-every 10 --equalise 0.5 --partials 0.3 --lr 1e-4 --pos-weight 2
#   #   #   # step 750, held-out onset F1 0.9288 (P 0.983, R 0.880), training windows seen 6000
#   #   #   # training data (from the repository root): 1600 tracks of 40 s (17.8 h), all from the current
#   #   #   # generator (rendered again on a new machine; the earlier cache's tracks 0-999 came from an older one):
#   #   #   /usr/bin/python3 tools/train/train.py data --cache /work/data/notes --train-seeds 0:1600 --held-out-seeds 1000000:1000012 --duration 40 --features-tool build/tools/features/ivorycanvas-features --processes 5
#   #   #   # bench/transcription_quality (10 clips of 30 s through timidity's freepats piano, unheard by training):
#   #   #   #   ours P 0.923 R 0.895 F1 0.909 (the weights this run started from: P 0.903 R 0.900 F1 0.901;
#   #   #   #   Basic Pitch P 0.740 R 0.782 F1 0.761)
#   #   #   #
#   #   #   # The weight file this run started from was made by:
#   #   #   #   # Weights written by:
#   #   #   #   /usr/bin/python3 tools/train/train.py export --checkpoint /work/train-runs/notes/run3/best.pt --out src/nn/weights/note_network.weights
#   #   #   #   # from a checkpoint trained by:
#   #   #   #   # started from the weight file src/nn/weights/note_network.weights
#   #   #   #   /usr/bin/python3 tools/train/train.py train --cache /work/data/notes --run /work/train-runs/notes/run3 --init-weights src/nn/weights/note_network.weights --batch 8 --threads 7 --validate-every 150 --log-every 10 --equalise 0.5 --lr 1e-4 --pos-weight 2
#   #   #   #   /usr/bin/python3 tools/train/train.py train --cache /work/data/notes --run /work/train-runs/notes/run3 --batch 8 --threads 7 --validate-every 150 --log-every 10 --equalise 0.5 --lr 1e-4 --pos-weight 2
#   #   #   #   /usr/bin/python3 tools/train/train.py train --cache /work/data/notes --run /work/train-runs/notes/run3 --batch 8 --threads 7 --validate-every 150 --log-every 10 --equalise 0.5 --partials 0.3 --lr 1e-4 --pos-weight 2
#   #   #   #   # step 1500, held-out onset F1 0.9242827565808932, training windows seen 12000
#   #   #   #   # training data (from the repository root): 1600 tracks of 40 s (17.8 h). Tracks 0-999 were
#   #   #   #   # rendered by the generator of commit c0f59dc (same-key repeats down to 60 ms), tracks 1000-1599
#   #   #   #   # and the 12 held-out tracks by the current one (no key struck again within 0.17 s):
#   #   #   #   /usr/bin/python3 tools/train/train.py data --cache /work/data/notes --train-seeds 0:1000 --held-out-seeds 1000000:1000012 --duration 40 --features-tool build/tools/features/ivorycanvas-features
#   #   #   #   /usr/bin/python3 tools/train/train.py data --cache /work/data/notes --train-seeds 0:1600 --held-out-seeds 1000000:1000012 --duration 40 --features-tool build/tools/features/ivorycanvas-features --processes 4
#   #   #   #   # bench/transcription_quality (10 clips of 30 s through timidity's freepats piano, unheard by training):
#   #   #   #   #   ours P 0.903 R 0.900 F1 0.901; Basic Pitch P 0.740 R 0.782 F1 0.761
#   #   #   #   #
#   #   #   #   # The weight file this run started from was made by:
#   #   #   #   #   # Weights written by:
#   #   #   #   #   /usr/bin/python3 tools/train/train.py export --checkpoint /work/train-runs/notes/run2/best.pt --out /work/train-runs/notes/run2/note_network.weights
#   #   #   #   #   # from a checkpoint trained by:
#   #   #   #   #   /usr/bin/python3 tools/train/train.py train --cache /work/data/notes --run /work/train-runs/notes/run2 --batch 4 --validate-every 80 --log-every 10
#   #   #   #   #   /usr/bin/python3 tools/train/train.py train --cache /work/data/notes --run /work/train-runs/notes/run2 --batch 8 --threads 10 --validate-every 150 --log-every 10
#   #   #   #   #   /usr/bin/python3 tools/train/train.py train --cache /work/data/notes --run /work/train-runs/notes/run2 --batch 8 --threads 7 --validate-every 150 --log-every 10
#   #   #   #   #   /usr/bin/python3 tools/train/train.py train --cache /work/data/notes --run /work/train-runs/notes/run2 --batch 8 --threads 7 --validate-every 150 --log-every 10 --equalise 0.5
#   #   #   #   #   /usr/bin/python3 tools/train/train.py train --cache /work/data/notes --run /work/train-runs/notes/run2 --batch 8 --threads 7 --validate-every 150 --log-every 10 --equalise 0.5 --lr 3e-4
#   #   #   #   #   # step 1950, held-out onset F1 0.8523111612175874, training windows seen 15280
#   #   #   #   #   # training data (from the repository root; 1000 tracks of 40 s, 11.1 h):
#   #   #   #   #   /usr/bin/python3 tools/train/train.py data --cache /work/data/notes --train-seeds 0:1000 --held-out-seeds 1000000:1000012 --duration 40 --features-tool build/tools/features/ivorycanvas-features
#   #   #   #   #   # bench/transcription_quality (10 clips of 30 s through timidity's freepats piano, unheard by training):
#   #   #   #   #   #   ours P 0.925 R 0.696 F1 0.794; Basic Pitch P 0.765 R 0.722 F1 0.743
