-- The target table of the search: one column per result header, named as
-- the header without its blanks.
CREATE TABLE SEARCH1 (PATIENTID INTEGER, SURNAME VARCHAR(40), DATEOFBIRTH DATE);
