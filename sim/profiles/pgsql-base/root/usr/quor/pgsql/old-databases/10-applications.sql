-- The applications' databases as the older builds left them, with a few rows each.
CREATE DATABASE photo;
CREATE DATABASE download;
CREATE DATABASE surveillance;
CREATE DATABASE roundcubemail;
CREATE DATABASE mediaserver;

\connect photo
CREATE TABLE photo_image (
    id serial PRIMARY KEY,
    path text NOT NULL UNIQUE,
    name varchar(255),
    size bigint,
    width integer,
    height integer,
    timetaken timestamp,
    camera varchar(64)
);
CREATE TABLE photo_user (
    userid serial PRIMARY KEY,
    username varchar(32) NOT NULL UNIQUE,
    password varchar(64),
    email varchar(128)
);
CREATE TABLE photo_comment (
    id serial PRIMARY KEY,
    path text NOT NULL,
    name varchar(100),
    comment text,
    date timestamp
);
INSERT INTO photo_image (path, name, size, width, height, timetaken, camera) VALUES
    ('/volume1/photo/2006/trip/IMG_0001.JPG', 'IMG_0001.JPG', 1843200, 2048, 1536, '2006-07-14 10:21:05', 'PowerShot A95'),
    ('/volume1/photo/2006/trip/IMG_0002.JPG', 'IMG_0002.JPG', 1734656, 2048, 1536, '2006-07-14 10:24:51', 'PowerShot A95'),
    ('/volume1/photo/2007/garden/DSC01234.JPG', 'DSC01234.JPG', 2211840, 2592, 1944, '2007-05-02 17:03:40', 'DSC-W55');
INSERT INTO photo_user (username, password, email) VALUES
    ('alice', 'x', 'alice@example.net'),
    ('bob', 'x', 'bob@example.net');
INSERT INTO photo_comment (path, name, comment, date) VALUES
    ('/volume1/photo/2006/trip/IMG_0001.JPG', 'bob', 'The harbour at last', '2006-07-20 21:15:00');

\connect download
CREATE TABLE download_queue (
    task_id serial PRIMARY KEY,
    username varchar(32) NOT NULL,
    url text NOT NULL,
    filename text,
    status integer DEFAULT 1,
    total_size bigint,
    current_size bigint,
    created_time timestamp
);
INSERT INTO download_queue (username, url, filename, status, total_size, current_size, created_time) VALUES
    ('alice', 'http://mirror.example.net/iso/rescue.iso', 'rescue.iso', 2, 73400320, 1048576, '2007-09-01 08:00:00'),
    ('bob', 'ftp://ftp.example.net/pub/manual.pdf', 'manual.pdf', 5, 524288, 524288, '2007-09-02 09:30:00');

\connect surveillance
CREATE TABLE camera (
    id serial PRIMARY KEY,
    name varchar(64) NOT NULL,
    host varchar(128) NOT NULL,
    port integer DEFAULT 80,
    enabled boolean DEFAULT true
);
CREATE TABLE event (
    id serial PRIMARY KEY,
    camera_id integer REFERENCES camera(id),
    path text,
    start_time timestamp,
    stop_time timestamp
);
INSERT INTO camera (name, host, port) VALUES ('door', '192.168.1.20', 80), ('garage', '192.168.1.21', 8080);
INSERT INTO event (camera_id, path, start_time, stop_time) VALUES
    (1, '/volume1/surveillance/door/20070903-0101.avi', '2007-09-03 01:01:00', '2007-09-03 01:02:30');

\connect roundcubemail
CREATE TABLE users (
    user_id serial PRIMARY KEY,
    username varchar(128) NOT NULL,
    mail_host varchar(128) NOT NULL,
    created timestamp DEFAULT now(),
    language varchar(5)
);
CREATE TABLE identities (
    identity_id serial PRIMARY KEY,
    user_id integer NOT NULL REFERENCES users(user_id),
    name varchar(128),
    email varchar(128) NOT NULL
);
INSERT INTO users (username, mail_host, language) VALUES ('alice', 'localhost', 'en_US');
INSERT INTO identities (user_id, name, email) VALUES (1, 'Alice', 'alice@example.net');

\connect mediaserver
CREATE TABLE media (
    id serial PRIMARY KEY,
    path text NOT NULL UNIQUE,
    title text,
    mime varchar(64)
);
INSERT INTO media (path, title, mime) VALUES ('/volume1/music/song.mp3', 'Song', 'audio/mpeg');
