// Ids of the test program's dialog templates and their controls.
#pragma once

#define TEST_DLG_FORM 10
#define TEST_DLG_ASK 20
#define TEST_DLG_BARE 30
#define TEST_ICON 1

#define TEST_HELP 3
#define TEST_HIDDEN 4
#define TEST_QUESTION 5004
