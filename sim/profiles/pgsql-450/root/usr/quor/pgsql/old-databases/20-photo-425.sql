-- Builds from 425 on already have the photo application's text dates and administrators.
\connect photo
ALTER TABLE photo_image ALTER timetaken TYPE varchar(64);
ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false;
