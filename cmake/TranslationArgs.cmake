# lupdate's arguments, the same for the update_translations target and the test that checks the
# catalogues: every folder with interface texts of rasterscope and clockface, relative to the
# source folder. No line numbers in the catalogue: an edit elsewhere in a file leaves it unchanged.
set(RASTERSCOPE_LUPDATE_ARGS -silent -locations none -extensions cpp,h session windows windowmap app clock)
