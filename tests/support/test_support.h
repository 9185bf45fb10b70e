// Helpers shared by the white-box tests.
#pragma once
